#pragma once

namespace pelu::orb {

// A critically or under-damped spring moving from 0 to 1: `response` is the period of the
// undamped oscillation in seconds, `damping` the damping fraction (1 is critical).
struct Spring {
    double response = 0.5;
    double damping = 0.65;

    // The position `seconds` after the start; it may overshoot 1 on the way.
    double value(double seconds) const;
    // When the spring has come to rest within a thousandth of its travel.
    double settlingSeconds() const;
};

} // namespace pelu::orb
