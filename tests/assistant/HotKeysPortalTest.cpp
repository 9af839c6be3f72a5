// The hot keys in a Wayland session: bound through the desktop portal, or left as X11 grabs with
// one word to the user when the desktop cannot bind them.
#include "assistant/HotKeys.h"
#include "support/EventLoop.h"
#include "support/LogLines.h"
#include "support/PortalStandIn.h"
#include "support/PrivateBus.h"
#include "support/XServer.h"

#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using pelu::assistant::HotKeys;
using pelu::test::findProgram;
using pelu::test::LogLines;
using pelu::test::PortalStandIn;
using pelu::test::PrivateBus;
using pelu::test::pumpUntil;
using pelu::test::XServer;
using Action = HotKeys::Action;
using namespace std::chrono_literals;

// Collects what a HotKeys reports, in order. It is attached before registerKeys(), so that no
// report can arrive before there is a callback for it.
struct Recorder {
    std::vector<Action> presses;
    std::vector<std::string> problems;
    void attach(HotKeys& keys) {
        keys.onPress = [this](Action action) { presses.push_back(action); };
        keys.onUnavailable = [this](const std::string& text) { problems.push_back(text); };
    }
};

// Counts lines, not occurrences: a line holding part twice adds one, because the comparison adds 0
// or 1.
size_t countContaining(const std::vector<std::string>& lines, const std::string& part) {
    size_t count = 0;
    for (const std::string& line : lines) {
        count += line.find(part) != std::string::npos;
    }
    return count;
}

TEST(HotKeysPortalTest, AllowAndDenyAreBoundThroughThePortalAndActivationsAnswer) {
    SKIP_WITHOUT_DBUS_DAEMON();
    PrivateBus bus;
    ASSERT_TRUE(bus.running());
    PortalStandIn portal(bus.connect());
    ASSERT_TRUE(portal.registered());
    // With an X display, the grab made at first is let go once the portal holds the keys: both
    // would answer one press twice.
    std::unique_ptr<XServer> server;
    // The X server is optional. Without it the portal binding is still tested, and only the check
    // that the grab was let go is left out.
    if (!findProgram("Xvfb").empty() && !findProgram("xdotool").empty()) {
        server = std::make_unique<XServer>();
        ASSERT_TRUE(server->running());
    }
    HotKeys keys(server ? server->display() : "no-such-display", bus.connect());
    Recorder recorder;
    recorder.attach(keys);
    keys.registerKeys();
    // Binding takes messages back and forth over the bus, so the event loop has to run before the
    // result is known.
    ASSERT_TRUE(pumpUntil([&] { return keys.boundByPortal(); }, 5s));

    EXPECT_EQ(keys.refs, (std::vector<Action>{Action::allow, Action::deny}));
    const struct {
        const char* name;
        const char* trigger;
    } expected[] = {{"allow", "CTRL+ALT+LOGO+y"}, {"deny", "CTRL+ALT+LOGO+n"}};
    // The loop below indexes both entries, so a wrong count has to end the test here.
    ASSERT_EQ(portal.shortcuts.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(portal.shortcuts[i].name.toStdString(), expected[i].name);
        EXPECT_EQ(
            portal.shortcuts[i].properties.value(QStringLiteral("preferred_trigger")).toString(),
            QString::fromLatin1(expected[i].trigger));
        EXPECT_FALSE(portal.shortcuts[i]
                         .properties.value(QStringLiteral("description"))
                         .toString()
                         .isEmpty());
    }

    portal.activate(QStringLiteral("allow"));
    ASSERT_TRUE(pumpUntil([&] { return recorder.presses.size() == 1; }, 2s));
    // Pressed between the two activations: a grab still held would report a second allow, and the
    // list below would no longer be allow followed by deny.
    if (server) {
        ASSERT_EQ(server->runClient("xdotool", {"key", "ctrl+alt+super+y"}).exitCode, 0);
    }
    portal.activate(QStringLiteral("deny"));
    ASSERT_TRUE(pumpUntil([&] { return recorder.presses.size() == 2; }, 2s));
    EXPECT_EQ(recorder.presses, (std::vector<Action>{Action::allow, Action::deny}));
    EXPECT_TRUE(recorder.problems.empty());
}

// Where the portal cannot bind the keys the user hears so once, and the X11 grab keeps working
// (over X11 windows).
TEST(HotKeysPortalTest, WithoutAPortalBindingTheX11GrabStaysAndTheUserIsToldOnce) {
    SKIP_WITHOUT_DBUS_DAEMON();
    if (findProgram("Xvfb").empty() || findProgram("xdotool").empty()) {
        GTEST_SKIP() << "needs Xvfb and xdotool";
    }
    // Two texts for two kinds of failure: this one when there is no portal or it lacks
    // GlobalShortcuts, the other when the portal is there but answers the binding with a nonzero
    // response.
    const std::string missing = "The allow and deny keys need the desktop's shortcuts portal, "
                                "which this desktop doesn't have.";
    const std::string refused =
        "The desktop didn't take the allow and deny keys, so they work only over X11 windows.";
    struct Case {
        const char* what;
        bool portalThere;
        bool hasShortcuts;
        uint bindResponse;
        // Refers to one of the two strings above, which outlive the table.
        const std::string& told;
    };
    const Case cases[] = {
        {"no portal", false, true, 0, missing},
        {"a portal without GlobalShortcuts", true, false, 0, missing},
        {"the user cancels", true, true, 1, refused},
        {"the desktop ends the request", true, true, 2, refused},
    };
    XServer server;
    ASSERT_TRUE(server.running());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PrivateBus bus;
        ASSERT_TRUE(bus.running());
        // Stays empty in the "no portal" case; otherwise it lives to the end of the pass, so it
        // can answer throughout.
        std::optional<PortalStandIn> portal;
        if (c.portalThere) {
            portal.emplace(bus.connect());
            portal->hasShortcuts = c.hasShortcuts;
            portal->bindResponse = c.bindResponse;
        }
        // Opened before HotKeys exists, so that the line about staying with X11 grabs is caught
        // whenever it is written.
        LogLines log("dev.pelu.Pelu.app");
        Recorder recorder;
        {
            HotKeys keys(server.display(), bus.connect());
            recorder.attach(keys);
            keys.registerKeys();
            // The failure has to be known before the key is pressed. Only then does the press show
            // that the grab outlived it.
            ASSERT_TRUE(pumpUntil([&] { return !recorder.problems.empty(); }, 5s));
            EXPECT_EQ(recorder.problems, std::vector<std::string>{c.told});
            EXPECT_FALSE(keys.boundByPortal());
            EXPECT_EQ(keys.refs, (std::vector<Action>{Action::allow, Action::deny}));

            ASSERT_EQ(server.runClient("xdotool", {"key", "ctrl+alt+super+y"}).exitCode, 0);
            EXPECT_TRUE(pumpUntil([&] { return !recorder.presses.empty(); }, 5s));
            EXPECT_EQ(recorder.presses, std::vector<Action>{Action::allow});
        }
        // Checked again once keys is destroyed, so a second message during the key press or the
        // teardown would show too.
        EXPECT_EQ(recorder.problems.size(), 1u);
        EXPECT_EQ(countContaining(log.lines(), "Global hot keys stay X11 grabs"), 1u);
    }
}

} // namespace
