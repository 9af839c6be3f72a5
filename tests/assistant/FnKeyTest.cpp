/*
 * Drives FnKey with scripted keyboards in place of real ones, and mostly with a clock the test
 * moves by hand. Scans of the keyboards decide whether fn is reported as ready, lacking permission
 * or unavailable. Key events feed the hold state, and ticks compare the clock with the press time
 * to start talking. FnKey owns the scripted keyboards, so the tests keep a plain pointer to them
 * for setting the next scan and sending events. Callbacks are set before start(), which makes the
 * first scan and may report at once.
 */
#include "assistant/FnKey.h"

#include "support/EventLoop.h"

#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace pelu::assistant {
namespace {

using namespace std::chrono_literals;
using platform::KeyboardScan;
using platform::KeyEvent;

// Keyboards that say what the test tells them to.
class ScriptedKeys : public platform::KeyEvents {
public:
    // Gives the same answer until the test changes next. The count lets a test check that FnKey
    // looked once per request and no more.
    KeyboardScan scan() override {
        ++scans;
        return next;
    }
    void press(KeyEvent::Key key, KeyEvent::Kind kind = KeyEvent::Kind::down) {
        onKey({key, kind});
    }

    KeyboardScan next;
    int scans = 0;
};

// An fn key over scripted keyboards and a clock the test moves; it records the callbacks.
struct FnKeyRig {
    // The default scan has a usable fn key, so start() reports ready; clearing calls afterwards
    // leaves each test with only what its own events cause. The callbacks and the clock capture
    // this, so a rig must stay where it was built.
    explicit FnKeyRig(KeyboardScan first = {.fnOpen = true, .denied = false}) {
        auto owned = std::make_unique<ScriptedKeys>();
        // Taken before the move, since owned is empty afterwards. It stays valid as long as fn
        // lives.
        keys = owned.get();
        keys->next = first;
        fn = std::make_unique<FnKey>(std::move(owned), [this] { return now; });
        fn->onStart = [this] { calls.push_back("start"); };
        fn->onStop = [this] { calls.push_back("stop"); };
        fn->onReady = [this] { calls.push_back("ready"); };
        fn->onNeedsPermission = [this] { calls.push_back("needs permission"); };
        fn->onUnavailable = [this] { calls.push_back("unavailable"); };
        fn->start();
        calls.clear();
    }

    void fnDown() { keys->press(KeyEvent::Key::fn); }
    void fnUp() { keys->press(KeyEvent::Key::fn, KeyEvent::Kind::up); }

    ScriptedKeys* keys = nullptr;
    std::chrono::nanoseconds now = 100s;
    std::unique_ptr<FnKey> fn;
    std::vector<std::string> calls;
};

struct AccessCase {
    const char* what;
    std::vector<KeyboardScan> scans; // the first at start, the rest at each later look
    std::vector<std::string> calls;
    // True in these cases only when the last scan was denied and found no fn key. Once fn works,
    // or the keyboards are readable but lack it, there is nothing to retry.
    bool retrying; // after the last look
};

TEST(FnKeyTest, ReportsWhetherFnCanBeUsedEachTimeThatChanges) {
    const KeyboardScan ready{.fnOpen = true, .denied = false};
    const KeyboardScan denied{.fnOpen = false, .denied = true};
    const KeyboardScan noFn{.fnOpen = false, .denied = false};
    const KeyboardScan readyButOneRefused{.fnOpen = true, .denied = true};
    // An open fn key outweighs a refused device, so denied counts only while fnOpen is false. A
    // scan with the same outcome as the one before stays silent: three denied scans give one
    // "needs permission".
    const std::vector<AccessCase> cases{
        {"a keyboard with fn", {ready, ready}, {"ready"}, false},
        {"no permission asks once and retries",
         {denied, denied, denied},
         {"needs permission"},
         true},
        {"permission granted while running",
         {denied, denied, ready},
         {"needs permission", "ready"},
         false},
        {"readable keyboards without fn: no permission alert",
         {noFn, noFn},
         {"unavailable"},
         false},
        {"a keyboard with fn plugged in later", {noFn, ready}, {"unavailable", "ready"}, false},
        {"the last keyboard with fn unplugged", {ready, noFn}, {"ready", "unavailable"}, false},
        {"permission granted, but no keyboard sends fn",
         {denied, noFn},
         {"needs permission", "unavailable"},
         false},
        {"a device not readable beside the fn keyboard", {readyButOneRefused}, {"ready"}, false},
        {"the fn keyboard readable only after a while",
         {denied, readyButOneRefused},
         {"needs permission", "ready"},
         false},
    };
    for (const AccessCase& c : cases) {
        auto owned = std::make_unique<ScriptedKeys>();
        ScriptedKeys* keys = owned.get();
        FnKey fn(std::move(owned));
        std::vector<std::string> calls;
        fn.onReady = [&] { calls.push_back("ready"); };
        fn.onNeedsPermission = [&] { calls.push_back("needs permission"); };
        fn.onUnavailable = [&] { calls.push_back("unavailable"); };
        // Must be set before start(), which does the first scan.
        keys->next = c.scans.front();
        fn.start();
        for (std::size_t i = 1; i < c.scans.size(); ++i) {
            keys->next = c.scans[i];
            // Alternately as the retry timer and as a change of devices would.
            if (i % 2)
                fn.rescan();
            else
                keys->onDevicesChanged();
        }
        EXPECT_EQ(calls, c.calls) << c.what;
        EXPECT_EQ(fn.retrying(), c.retrying) << c.what;
        // One scan at start and one for each later look, whether it came from rescan() or from a
        // change of devices.
        EXPECT_EQ(keys->scans, static_cast<int>(c.scans.size())) << c.what;
    }
}

TEST(FnKeyTest, HoldingFnAloneStartsTalkingAndLettingGoStopsIt) {
    FnKeyRig rig;
    EXPECT_FALSE(rig.fn->ticking());
    rig.fnDown();
    EXPECT_TRUE(rig.fn->ticking());
    // 250 ms is short of the 300 ms threshold; the 50 ms added below reach it exactly.
    rig.now += 250ms;
    rig.fn->tick();
    EXPECT_TRUE(rig.calls.empty());
    rig.now += 50ms;
    rig.fn->tick();
    EXPECT_EQ(rig.calls, std::vector<std::string>{"start"});
    EXPECT_FALSE(rig.fn->ticking()) << "no clock is needed once talking";
    // Once talking, another key neither stops it nor makes a chord, and the second release below
    // adds no second stop.
    rig.keys->press(KeyEvent::Key::other);
    rig.fnUp();
    rig.fnUp();
    EXPECT_EQ(rig.calls, (std::vector<std::string>{"start", "stop"}));
    EXPECT_EQ(rig.fn->hold().state().phase, FnHold::Phase::idle);
}

TEST(FnKeyTest, TheTickerStartsTalkingWithoutAnotherEvent) {
    FnKeyRig rig;
    rig.fnDown();
    // The scripted clock is already past the threshold, so the first tick from the event loop is
    // enough. The test never calls tick() itself, which shows that fn down set the ticker going.
    rig.now += 400ms;
    EXPECT_TRUE(test::pumpUntil([&] { return !rig.calls.empty(); }));
    EXPECT_EQ(rig.calls, std::vector<std::string>{"start"});
}

struct PressCase {
    const char* what;
    std::vector<KeyEvent> whileDown; // between fn down and the tick 0.3 s later
    bool talks;
};

TEST(FnKeyTest, OnlyAnotherKeyGoingDownMakesAChord) {
    using Key = KeyEvent::Key;
    using Kind = KeyEvent::Kind;
    // A repeat counts as a key going down, since the key is held together with fn. A key coming up
    // doesn't, and neither do modifiers or repeats of fn itself.
    const std::vector<PressCase> cases{
        {"fn alone", {}, true},
        {"an arrow key", {{Key::other, Kind::down}}, false},
        {"a key held from before that repeats", {{Key::other, Kind::repeat}}, false},
        {"a key held from before that comes up", {{Key::other, Kind::up}}, true},
        {"Shift pressed and let go",
         {{Key::modifier, Kind::down}, {Key::modifier, Kind::up}},
         true},
        {"fn repeating while held", {{Key::fn, Kind::repeat}, {Key::fn, Kind::repeat}}, true},
    };
    for (const PressCase& c : cases) {
        FnKeyRig rig;
        rig.fnDown();
        for (const KeyEvent& event : c.whileDown)
            rig.keys->onKey(event);
        EXPECT_EQ(rig.fn->ticking(), c.talks) << c.what << ": ticks only while it may talk";
        rig.now += 300ms;
        rig.fn->tick();
        // A second tick long after the threshold shows that a chord doesn't start late and that
        // talking doesn't start twice.
        rig.now += 5s;
        rig.fn->tick();
        rig.fnUp();
        const std::vector<std::string> expected =
            c.talks ? std::vector<std::string>{"start", "stop"} : std::vector<std::string>{};
        EXPECT_EQ(rig.calls, expected) << c.what;
        EXPECT_FALSE(rig.fn->ticking()) << c.what;
    }
}

TEST(FnKeyTest, ARepeatOfFnKeepsTheFirstPressTime) {
    FnKeyRig rig;
    rig.fnDown();
    // 200 ms and then 100 ms make 300 ms from the first press but only 100 ms from the repeat, so
    // start shows which time was kept.
    rig.now += 200ms;
    rig.keys->press(KeyEvent::Key::fn, KeyEvent::Kind::repeat);
    rig.now += 100ms;
    rig.fn->tick();
    EXPECT_EQ(rig.calls, std::vector<std::string>{"start"});
}

} // namespace
} // namespace pelu::assistant
