/*
 * Checks which input nodes are opened as keyboards and how their keys are reported. The first
 * tests point EvdevKeys at a temporary folder of unsuitable nodes and look only at the result of
 * scan(). The others make a virtual keyboard through uinput, wait until a scan has opened it and
 * then press its keys. Events arrive through callbacks while the event loop is served, so
 * expectations are polled with pumpUntil() instead of being checked once.
 */
#include "platform/EvdevKeys.h"

#include "support/EventLoop.h"
#include "support/TempDir.h"
#include "support/UinputKeyboard.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <linux/input-event-codes.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace pelu::platform {
namespace {

using test::TempDir;
using test::UinputKeyboard;
using Key = KeyEvent::Key;
using Kind = KeyEvent::Kind;

TEST(EvdevKeysTest, NodesThatAreNoKeyboardsAreLeftAlone) {
    TempDir folder;
    folder.write("event0", "not a device");
    folder.mkdir("event1");
    // A character device that is no input device.
    std::filesystem::create_symlink("/dev/null", folder.path() / "event2");
    std::filesystem::create_symlink(folder.path() / "missing", folder.path() / "event3");
    folder.write("mouse0", "");
    EvdevKeys keys(folder.path());
    // None of these nodes may be reported as denied: that flag is for a node that lacks read
    // access, not for one that is no keyboard.
    EXPECT_EQ(keys.scan(), (KeyboardScan{.fnOpen = false, .denied = false}));
    EXPECT_EQ(keys.openCount(), 0u);
}

TEST(EvdevKeysTest, AMissingFolderHasNoKeyboards) {
    TempDir folder;
    EvdevKeys keys(folder.path() / "input");
    // A missing folder gives the same empty result as one without keyboards, not an error.
    EXPECT_EQ(keys.scan(), (KeyboardScan{.fnOpen = false, .denied = false}));
}

TEST(EvdevKeysTest, ANodeWithoutReadAccessIsAMissingPermission) {
    if (::geteuid() == 0)
        GTEST_SKIP() << "running as root, which reads every node";
    TempDir folder;
    const auto node = folder.write("event4", "");
    ::chmod(node.c_str(), 0);
    EvdevKeys keys(folder.path());
    EXPECT_EQ(keys.scan(), (KeyboardScan{.fnOpen = false, .denied = true}));
}

// What the keyboards reported, in order.
struct Recorder {
    // The callbacks hold a pointer to this object, so it must stay where it is for as long as the
    // keys can report.
    explicit Recorder(EvdevKeys& keys) {
        keys.onKey = [this](const KeyEvent& event) { events.push_back(event); };
        keys.onDevicesChanged = [this] { ++changes; };
    }
    // Looks for the wanted events as one unbroken run anywhere in the record. Earlier events do no
    // harm, but down, repeat, up does not contain down, up.
    bool saw(const std::vector<KeyEvent>& wanted) const {
        return std::search(events.begin(), events.end(), wanted.begin(), wanted.end()) !=
               events.end();
    }
    std::vector<KeyEvent> events;
    int changes = 0;
};

// A virtual keyboard with fn, opened by a scan of /dev/input once its node is readable.
class EvdevKeyboardTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (const std::string reason = UinputKeyboard::unavailableReason(); !reason.empty())
            GTEST_SKIP() << reason;
        // A uinput device can only send keys it declared when it was made, so each key pressed in
        // these tests is listed here.
        keyboard = std::make_unique<UinputKeyboard>(
            "pelu test keyboard",
            std::initializer_list<unsigned>{KEY_FN, KEY_A, KEY_LEFT, KEY_LEFTSHIFT});
        ASSERT_TRUE(keyboard->made());
        // The node appears, and becomes readable, some time after the keyboard is made, so the
        // scan is repeated. A real keyboard with fn could already make fnOpen true, which is why
        // the count must have grown too.
        ASSERT_TRUE(test::pumpUntil([&] {
            return keys.scan().fnOpen && keys.openCount() > before;
        })) << "the virtual keyboard "
            << keyboard->node() << " was never opened";
    }

    EvdevKeys keys;
    // Read from keys, so it has to be declared after it. It is the count without the virtual
    // keyboard, to which unplugging must return.
    std::size_t before = keys.openCount();
    Recorder recorder{keys};
    std::unique_ptr<UinputKeyboard> keyboard;
};

TEST_F(EvdevKeyboardTest, ReportsFnOtherKeysAndModifiers) {
    // In Linux key events 1 is a press, 0 a release and 2 an automatic repeat.
    keyboard->key(KEY_FN, 1);
    keyboard->key(KEY_LEFTSHIFT, 1);
    keyboard->key(KEY_LEFTSHIFT, 0);
    keyboard->key(KEY_LEFT, 1);
    keyboard->key(KEY_LEFT, 2);
    keyboard->key(KEY_LEFT, 0);
    keyboard->key(KEY_FN, 0);
    const std::vector<KeyEvent> wanted{{Key::fn, Kind::down},      {Key::modifier, Kind::down},
                                       {Key::modifier, Kind::up},  {Key::other, Kind::down},
                                       {Key::other, Kind::repeat}, {Key::other, Kind::up},
                                       {Key::fn, Kind::up}};
    EXPECT_TRUE(test::pumpUntil([&] { return recorder.saw(wanted); }))
        << recorder.events.size() << " events seen";
}

TEST_F(EvdevKeyboardTest, AKeyboardUnpluggedWithFnHeldReleasesIt) {
    // The test never sends the release: it has to follow from the keyboard going away, or fn would
    // seem held for good.
    keyboard->key(KEY_FN, 1);
    ASSERT_TRUE(test::pumpUntil([&] { return recorder.saw({{Key::fn, Kind::down}}); }));
    keyboard->unplug();
    EXPECT_TRUE(test::pumpUntil([&] {
        return recorder.saw({{Key::fn, Kind::down}, {Key::fn, Kind::up}}) && recorder.changes > 0;
    }));
    EXPECT_TRUE(test::pumpUntil([&] { return keys.openCount() == before; }));
}

TEST_F(EvdevKeyboardTest, AKeyboardWithoutFnIsNotOpened) {
    const std::size_t withOurs = keys.openCount();
    UinputKeyboard plain("pelu test keyboard without fn", {KEY_A, KEY_B});
    ASSERT_TRUE(plain.made());
    ASSERT_TRUE(test::pumpUntil([&] { return std::filesystem::exists(plain.node()); }));
    // The folder watch reports the new node; a scan then leaves it closed.
    EXPECT_TRUE(test::pumpUntil([&] { return recorder.changes > 0; }));
    // Scanning explicitly makes the unchanged count mean that the node was looked at and passed
    // over.
    keys.scan();
    EXPECT_EQ(keys.openCount(), withOurs);
}

} // namespace
} // namespace pelu::platform
