#pragma once

#include <chrono>

namespace pelu::assistant {

// When holding fn alone becomes talking: the pure state machine behind the fn key. It is fed
// fn going down and up, other keys going down, and clock ticks while fn is down, and it says
// which of the two moments (talking starts, talking stops) each event makes. Times are of one
// monotonic clock, such as the system's uptime.
class FnHold {
public:
    enum class Phase {
        pressed, // fn is down, nothing else happened yet
        idle,    // fn is up
        chord,   // another key went down while fn was held: this press will not start talking
        talking, // fn has been held alone long enough: push to talk runs
    };
    struct State {
        Phase phase = Phase::idle;
        std::chrono::nanoseconds since{}; // when fn went down; meaningful only while pressed
        bool operator==(const State&) const = default;
    };
    // What an event asks of the caller.
    enum class Effect { none, start, stop };

    // Held alone this long, fn starts talking.
    static constexpr std::chrono::milliseconds holdThreshold{300};

    const State& state() const { return state_; }

    // From idle only: a repeat or a second report of the same press keeps its first time.
    Effect fnDown(std::chrono::nanoseconds now);
    // Back to idle from anywhere; stops talking when it was. A second release does nothing.
    Effect fnUp();
    // Another key: makes a fresh press a chord. It never ends talking.
    Effect keyDown();
    // Starts talking once fn has been down alone for the threshold.
    Effect tick(std::chrono::nanoseconds now);

    bool operator==(const FnHold&) const = default;

private:
    State state_;
};

} // namespace pelu::assistant
