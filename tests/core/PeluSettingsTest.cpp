#include "PeluTestSupport.h"
#include "bridge/HooksInstaller.h"
#include "bridge/SupportFolder.h"
#include "support/TempDir.h"

#include <QSignalSpy>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

using namespace pelu;
using namespace pelu::core;
using bridge::Agent;

namespace {

std::string fileText(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeDefaults(const std::string& json) {
    std::filesystem::create_directories(Defaults::standardFile().parent_path());
    std::ofstream(Defaults::standardFile()) << json;
    Defaults::standard().reload();
}

class PeluSettings : public ::testing::Test, public test::PeluFixture {};

} // namespace

TEST_F(PeluSettings, FreshSystemDefaults) {
    const Pelu& p = *model;
    EXPECT_TRUE(p.voiceOn());
    EXPECT_FALSE(p.autoApproveOn());
    EXPECT_FALSE(p.heyPeluOn());
    EXPECT_TRUE(p.nudgesOn() && p.briefOn() && p.typingOn() && p.breaksOn() && p.lunchOn());
    EXPECT_EQ(p.breakMinutes(), 60);
    EXPECT_EQ(p.lunchMinute(), 705);
    EXPECT_EQ(p.brainMode(), core::BrainMode::local);
    EXPECT_EQ(p.voiceID(), std::nullopt);
    EXPECT_EQ(p.voiceRate(), 0.52);
    EXPECT_FALSE(p.brainReady());
    EXPECT_TRUE(p.connected().empty());
    EXPECT_TRUE(p.board().sessions.empty());
    EXPECT_FALSE(p.announcement());
    EXPECT_FALSE(std::filesystem::exists(Defaults::standardFile())) << "creation writes nothing";
}

TEST_F(PeluSettings, WrongTypedDefaultsReadAsDefaultsAndStayStored) {
    writeDefaults(
        R"({"breakMinutes":"90","voiceOn":1,"voiceRate":"fast","lunchMinute":720,"brainMode":"claude"})");
    Pelu p;
    EXPECT_EQ(p.breakMinutes(), 60);
    EXPECT_TRUE(p.voiceOn());
    EXPECT_EQ(p.voiceRate(), 0.52);
    EXPECT_EQ(p.lunchMinute(), 720);
    EXPECT_EQ(p.brainMode(), core::BrainMode::claude);
    EXPECT_FALSE(p.brainReady()) << "the cloud brain without a key";
    EXPECT_NE(fileText(Defaults::standardFile()).find(R"("breakMinutes":"90")"), std::string::npos);
}

TEST_F(PeluSettings, EveryAssignmentWritesButOnlyChangesAreSignalled) {
    QSignalSpy voiceChanges(model.get(), &Pelu::voiceOnChanged);
    model->setVoiceOn(true); // equal to the current value
    EXPECT_EQ(voiceChanges.count(), 0);
    EXPECT_EQ(Defaults::standard().boolValue("voiceOn"), true) << "written all the same";
    model->setVoiceOn(false);
    EXPECT_EQ(voiceChanges.count(), 1);
    Pelu reread;
    EXPECT_FALSE(reread.voiceOn());

    std::vector<std::string> order;
    model->setShell({.onHeyPeluChange = [&](bool on) {
        order.push_back(std::string("callback ") + (on ? "on" : "off") + " stored=" +
                        (Defaults::standard().boolValue("heyPeluOn") == on ? "yes" : "no"));
    }});
    model->setHeyPeluOn(false);
    model->setHeyPeluOn(true);
    EXPECT_EQ(order,
              (std::vector<std::string>{"callback off stored=yes", "callback on stored=yes"}));

    model->setVoiceID("gmw/en-US");
    EXPECT_EQ(Defaults::standard().stringValue("voiceID"), "gmw/en-US");
    model->setVoiceID(std::nullopt);
    EXPECT_FALSE(Defaults::standard().contains("voiceID"));
}

TEST_F(PeluSettings, AnnouncingTheSameWordsTwiceTellsObserversTwice) {
    QSignalSpy announcements(model.get(), &Pelu::announcementChanged);
    model->announce("Hello", bridge::OrbMood::happy);
    model->announce("Hello", bridge::OrbMood::happy);
    EXPECT_EQ(announcements.count(), 2);
}

TEST_F(PeluSettings, LunchReminderIsBuiltFromItsStoredDay) {
    writeDefaults(R"({"lunchLastDay":"2027-1-15"})");
    Pelu p;
    p.setLunchMinute(760);
    EXPECT_EQ(p.lunch().minute, 760);
    EXPECT_EQ(p.lunch().lastDay, "2027-1-15") << "moving the time keeps the day it fired";
    EXPECT_EQ(Defaults::standard().integerValue("lunchMinute"), 760);
}

TEST_F(PeluSettings, LearnsTheProjectsFolderOnce) {
    const std::string home = getenv("HOME");
    struct Case {
        std::string cwd;
        std::optional<std::string> learned;
    };
    const Case cases[] = {
        {"", std::nullopt},
        {home + "/app", std::nullopt}, // its parent is the home folder
        {"/app", std::nullopt},        // its parent is the root
        {home + "/code/app/", home + "/code"},
        {home + "/elsewhere/x", home + "/code"}, // already learned: kept
    };
    for (const Case& c : cases) {
        model->learnProjectsFolder(c.cwd);
        EXPECT_EQ(Defaults::standard().stringValue("projectsFolder"), c.learned) << c.cwd;
    }
    EXPECT_EQ(model->projectsFolder(), home + "/code");
}

// A damaged memory file is moved aside at start, and the first save writes a new one beside it.
TEST_F(PeluSettings, MemoryFileThatIsDamagedLoadsEmptyAndIsKeptAside) {
    const auto file = Pelu::memoryFile();
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << "{not json";
    Pelu p;
    EXPECT_EQ(p.memory(), assistant::Memory{});
    std::vector<std::filesystem::path> kept;
    for (const auto& entry : std::filesystem::directory_iterator(file.parent_path())) {
        if (entry.path().filename().string().starts_with("memory.json.corrupt-")) {
            kept.push_back(entry.path());
        }
    }
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(fileText(kept[0]), "{not json");
    assistant::Memory memory;
    memory.remember("likes tea");
    p.setMemory(memory);
    EXPECT_EQ(assistant::Memory::load(file), memory);
    EXPECT_EQ(fileText(kept[0]), "{not json");
    std::filesystem::remove(file);
    std::filesystem::remove(kept[0]);
}

TEST_F(PeluSettings, ConnectedMeansEveryOneOfOurHooks) {
    bridge::HooksInstaller claude(Agent::claude);
    ASSERT_TRUE(claude.install(model->now()));
    EXPECT_EQ(Pelu::scanConnectedAgents(), std::set<Agent>{Agent::claude});

    // One entry short: not connected.
    bridge::Json config = claude.readConfig().value();
    auto& hooks = config["hooks"];
    hooks.erase(hooks.begin());
    ASSERT_FALSE(claude.writeConfig(config));
    EXPECT_TRUE(Pelu::scanConnectedAgents().empty());
    ASSERT_TRUE(claude.uninstall(model->now()));

    // A file that is no JSON object: not connected, nothing reported.
    std::filesystem::create_directories(claude.settingsFile.parent_path());
    std::ofstream(claude.settingsFile) << "[]";
    EXPECT_TRUE(Pelu::scanConnectedAgents().empty());
    std::filesystem::remove(claude.settingsFile);
}
