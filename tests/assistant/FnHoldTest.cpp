/*
 * Feeds sequences of fn presses, releases, other keys and clock ticks to FnHold, then checks the
 * effects it returned and the phase it ended in. Time comes only from the values passed to
 * fnDown() and tick(), so nothing here waits. A press moves idle to pressed; a tick at least 300
 * ms later returns start and moves to talking, while another key before that moves to chord, which
 * stays silent until fn is released. A release returns stop only from talking.
 */
#include "assistant/FnHold.h"

#include <chrono>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace pelu::assistant {
namespace {

using namespace std::chrono_literals;
using Effect = FnHold::Effect;
using Phase = FnHold::Phase;

// One event fed to the state machine; `at` is the clock for fn down and ticks.
struct Step {
    enum class Kind { fnDown, fnUp, key, tick } kind;
    std::chrono::milliseconds at{};
};

Step down(std::chrono::milliseconds at) {
    return {Step::Kind::fnDown, at};
}
// A release and another key carry no time, because fnUp() and keyDown() take none.
Step up() {
    return {Step::Kind::fnUp, {}};
}
Step key() {
    return {Step::Kind::key, {}};
}
Step tick(std::chrono::milliseconds at) {
    return {Step::Kind::tick, at};
}

struct Case {
    const char* what;
    std::vector<Step> steps;
    std::vector<Effect> effects; // the effects other than none, in order
    Phase last;
};

TEST(FnHoldTest, HoldingFnAloneStartsAndStopsTalking) {
    // The threshold counts from the first fn down. Pressed at 1000 ms, a tick at 1299 ms is 299 ms
    // in and gives nothing, while 1300 ms gives start. With fn down at 0 and again at 200 ms, the
    // tick at 300 ms still starts; had the press time moved, only 100 ms would have passed.
    const std::vector<Case> cases{
        {"a tap shorter than the threshold",
         {down(1000ms), tick(1050ms), tick(1250ms), up()},
         {},
         Phase::idle},
        {"held exactly the threshold",
         {down(1000ms), tick(1299ms), tick(1300ms)},
         {Effect::start},
         Phase::talking},
        {"held longer, then released",
         {down(0ms), tick(400ms), up()},
         {Effect::start, Effect::stop},
         Phase::idle},
        {"a release reported twice stops once",
         {down(0ms), tick(300ms), up(), up()},
         {Effect::start, Effect::stop},
         Phase::idle},
        {"ticks after talking started start nothing more",
         {down(0ms), tick(300ms), tick(350ms)},
         {Effect::start},
         Phase::talking},
        {"a repeat of fn keeps the first press time",
         {down(0ms), down(200ms), tick(300ms)},
         {Effect::start},
         Phase::talking},
        {"another key within the threshold is a chord",
         {down(0ms), key(), tick(300ms), tick(5000ms)},
         {},
         Phase::chord},
        {"a chord ends without a stop", {down(0ms), key(), tick(900ms), up()}, {}, Phase::idle},
        {"fn down again in a chord stays a chord",
         {down(0ms), key(), down(100ms), tick(900ms)},
         {},
         Phase::chord},
        {"a key while talking does not stop it",
         {down(0ms), tick(300ms), key(), key()},
         {Effect::start},
         Phase::talking},
        {"a key while idle changes nothing",
         {key(), down(0ms), tick(300ms)},
         {Effect::start},
         Phase::talking},
        {"a tick while idle changes nothing",
         {tick(5000ms), down(5000ms), tick(5100ms)},
         {},
         Phase::pressed},
        {"the next press starts afresh after a chord",
         {down(0ms), key(), up(), down(1000ms), tick(1300ms)},
         {Effect::start},
         Phase::talking},
        {"a release while pressed is no stop", {down(0ms), up(), tick(900ms)}, {}, Phase::idle},
    };
    for (const Case& c : cases) {
        FnHold hold;
        std::vector<Effect> effects;
        for (const Step& step : c.steps) {
            Effect effect = Effect::none;
            switch (step.kind) {
            case Step::Kind::fnDown:
                effect = hold.fnDown(step.at);
                break;
            case Step::Kind::fnUp:
                effect = hold.fnUp();
                break;
            case Step::Kind::key:
                effect = hold.keyDown();
                break;
            case Step::Kind::tick:
                effect = hold.tick(step.at);
                break;
            }
            // Dropping none lets a case list just start and stop, and an extra one of either still
            // makes the lists differ.
            if (effect != Effect::none)
                effects.push_back(effect);
        }
        EXPECT_EQ(effects, c.effects) << c.what;
        // The phase tells apart cases with equal effects: where there are none, the machine may be
        // idle, pressed or in a chord.
        EXPECT_EQ(hold.state().phase, c.last) << c.what;
    }
}

TEST(FnHoldTest, APressRemembersWhenFnWentDown) {
    FnHold hold;
    EXPECT_EQ(hold.state(), FnHold::State{});
    hold.fnDown(2500ms);
    hold.fnDown(2600ms);
    // State compares the press time too, so this fails if the second fn down replaced 2500 ms with
    // 2600 ms.
    EXPECT_EQ(hold.state(), (FnHold::State{Phase::pressed, 2500ms}));
}

} // namespace
} // namespace pelu::assistant
