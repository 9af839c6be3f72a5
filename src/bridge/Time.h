#pragma once

#include <chrono>
#include <cmath>

namespace pelu::bridge {

using Clock = std::chrono::system_clock;
using TimePoint = Clock::time_point;
using Seconds = std::chrono::duration<double>;

// Seconds since 1970 (fractions kept to the clock's resolution) and back.
inline TimePoint timeFromSeconds(double seconds) {
    return TimePoint(std::chrono::duration_cast<Clock::duration>(Seconds(seconds)));
}
inline double secondsSince1970(TimePoint time) {
    return std::chrono::duration_cast<Seconds>(time.time_since_epoch()).count();
}

// Seconds from `start` until now, on the steady clock that times how long something took.
inline double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration_cast<Seconds>(std::chrono::steady_clock::now() - start).count();
}

} // namespace pelu::bridge
