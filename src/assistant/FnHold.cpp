/*
 * Moves between phases as events arrive and returns what the caller must do: only tick returns
 * start, and only fnUp returns stop.
 */
#include "assistant/FnHold.h"

namespace pelu::assistant {

FnHold::Effect FnHold::fnDown(std::chrono::nanoseconds now) {
    if (state_.phase == Phase::idle)
        state_ = {Phase::pressed, now};
    return Effect::none;
}

FnHold::Effect FnHold::fnUp() {
    const bool wasTalking = state_.phase == Phase::talking;
    state_ = {};
    return wasTalking ? Effect::stop : Effect::none;
}

FnHold::Effect FnHold::keyDown() {
    if (state_.phase == Phase::pressed)
        state_ = {Phase::chord, {}};
    return Effect::none;
}

FnHold::Effect FnHold::tick(std::chrono::nanoseconds now) {
    // Exactly the threshold counts as held: 299 ms returns none, 300 ms starts.
    if (state_.phase != Phase::pressed || now - state_.since < holdThreshold)
        return Effect::none;
    state_ = {Phase::talking, {}};
    return Effect::start;
}

} // namespace pelu::assistant
