// The agent rows against the real model and real files in the test's home folder.
#include "windows/AgentRow.h"

#include "bridge/HooksInstaller.h"
#include "orb/Theme.h"
#include "windows/WindowsTestSupport.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <fstream>
#include <gtest/gtest.h>

using namespace pelu;
using bridge::Agent;
using windows::AgentRow;

namespace {

std::string contentOf(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct StatusCase {
    Agent agent;
    bool connected;
    bool present;
    const char* text;
};

class AgentRowTest : public test::ViewTest {
protected:
    static void makeFolder(Agent agent) {
        const std::filesystem::path relative(bridge::HooksInstaller::layout(agent).settingsPath);
        std::filesystem::create_directories(home() / *relative.begin());
    }
};

} // namespace

TEST(AgentRowStatus, SaysWhatPeluDoesForEachAgentInEachState) {
    const StatusCase cases[] = {
        {Agent::claude, true, true, "Connected. Answer it from Pelu."},
        {Agent::codex, true, false, "Connected. Answer it from Pelu."},
        {Agent::copilot, true, true, "Connected. Answer it from Pelu."},
        {Agent::gemini, true, true,
         "Gemini can't be answered from outside, so Pelu tells you when it's waiting and takes "
         "you to it."},
        {Agent::cursor, true, true,
         "Cursor runs its own approvals, so Pelu shows your chats and tells you when they're "
         "done."},
        {Agent::claude, false, false, "Not installed on this computer."},
        {Agent::gemini, false, false, "Not installed on this computer."},
        {Agent::cursor, false, false, "Not installed on this computer."},
        {Agent::claude, false, true, "Answer its requests from Pelu."},
        {Agent::codex, false, true, "Answer its requests from Pelu."},
        {Agent::copilot, false, true, "Answer its requests from Pelu."},
        {Agent::gemini, false, true, "See its sessions and when it needs you."},
        {Agent::cursor, false, true, "See its sessions and when it needs you."},
    };
    for (const StatusCase& c : cases) {
        EXPECT_EQ(AgentRow::statusText(c.agent, c.connected, c.present).toStdString(), c.text)
            << bridge::rawValue(c.agent) << " connected " << c.connected << " present "
            << c.present;
    }
    EXPECT_EQ(AgentRow::name(Agent::claude), "Claude Code");
    EXPECT_EQ(AgentRow::name(Agent::cursor), "Cursor");
}

TEST_F(AgentRowTest, AMissingAgentHasNoButton) {
    AgentRow row(Agent::codex, *model);
    EXPECT_EQ(row.statusLabel().text(), "Not installed on this computer.");
    EXPECT_TRUE(row.button().isHidden());
    EXPECT_EQ(row.statusLabel().palette().color(QPalette::WindowText), orb::Theme::textSecondary());
}

TEST_F(AgentRowTest, ConnectAndDisconnectEditTheAgentsSettingsAndAreCounted) {
    makeFolder(Agent::claude);
    model->refreshSetup();
    AgentRow row(Agent::claude, *model);
    ASSERT_FALSE(row.button().isHidden());
    EXPECT_EQ(row.button().text(), "Connect");
    EXPECT_EQ(row.button().accessibleName(), "Connect Claude Code");
    EXPECT_EQ(row.statusLabel().text(), "Answer its requests from Pelu.");

    QTest::mouseClick(&row.button(), Qt::LeftButton);
    EXPECT_EQ(model->connected(), std::set<Agent>{Agent::claude});
    EXPECT_EQ(row.button().text(), "Disconnect");
    EXPECT_EQ(row.statusLabel().text(), "Connected. Answer it from Pelu.");
    EXPECT_EQ(row.statusLabel().palette().color(QPalette::WindowText), orb::Theme::success());
    const std::string settings = contentOf(bridge::HooksInstaller(Agent::claude).settingsFile);
    EXPECT_NE(settings.find(".pelu/bin/pelu-hook"), std::string::npos) << settings;
    ASSERT_EQ(events("agent_connected", 1).size(), 1u);
    EXPECT_EQ(events("agent_connected", 1)[0]["agent"], "claude");

    // Space on the focused button is the keyboard's click.
    row.button().setFocus();
    QTest::keyClick(&row.button(), Qt::Key_Space);
    EXPECT_TRUE(model->connected().empty());
    EXPECT_EQ(row.button().text(), "Connect");
    EXPECT_EQ(events("agent_disconnected", 1).size(), 1u);
}

TEST_F(AgentRowTest, AConnectedAgentKeepsItsDisconnectButtonWhenItsFolderGoes) {
    makeFolder(Agent::gemini);
    AgentRow row(Agent::gemini, *model);
    QTest::mouseClick(&row.button(), Qt::LeftButton);
    ASSERT_EQ(model->connected(), std::set<Agent>{Agent::gemini});
    std::filesystem::remove_all(home() / ".gemini");
    // The model still lists it (a scan elsewhere would drop it); the row goes by the model.
    row.refresh();
    EXPECT_EQ(row.button().text(), "Disconnect");
}

TEST_F(AgentRowTest, ARowFollowsConnectionsMadeElsewhere) {
    makeFolder(Agent::cursor);
    AgentRow row(Agent::cursor, *model);
    EXPECT_EQ(row.statusLabel().text(), "See its sessions and when it needs you.");
    model->connect(Agent::cursor);
    EXPECT_EQ(row.button().text(), "Disconnect");
    EXPECT_EQ(row.statusLabel().text(), "Cursor runs its own approvals, so Pelu shows your chats "
                                        "and tells you when they're done.");
}
