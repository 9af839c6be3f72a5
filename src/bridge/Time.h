#pragma once

#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>

// The one vocabulary of time: the wall clock (what the date is), the steady clock (how long
// something took or is left to wait) and the scheduler (timers and the main thread). Code that
// reads either clock or waits takes it injected, so that tests can drive time by hand.
namespace pelu::bridge {

// ---- wall time

using Clock = std::chrono::system_clock;
using TimePoint = Clock::time_point;
using Seconds = std::chrono::duration<double>;

// The date now, injected: the real one is `wallNow`.
using WallClock = std::function<TimePoint()>;
inline TimePoint wallNow() {
    return Clock::now();
}

// Seconds since 1970 (fractions kept to the clock's resolution) and back.
inline TimePoint timeFromSeconds(double seconds) {
    return TimePoint(std::chrono::duration_cast<Clock::duration>(Seconds(seconds)));
}
inline double secondsSince1970(TimePoint time) {
    return std::chrono::duration_cast<Seconds>(time.time_since_epoch()).count();
}

// ---- steady time

// Seconds since an arbitrary start on a clock that never goes back, injected: the real one is
// `steadySeconds`.
using SteadyClock = std::function<double()>;
inline double steadySeconds() {
    return std::chrono::duration_cast<Seconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Seconds from `start` (a reading of steadySeconds) until now.
inline double secondsSince(double start) {
    return steadySeconds() - start;
}

// Both clocks, for what shows the date and moves in steady time (a face).
struct Clocks {
    WallClock wall = wallNow;
    SteadyClock steady = steadySeconds;
};

// ---- scheduling

// Time and the main thread for code that waits: the steady clock, delayed actions on the main
// thread, a way back to the main thread from any other, and work off it. Tests drive it by hand.
class Scheduler {
public:
    using TimerId = std::uint64_t;
    // Runs an action on the main thread soon; may be called from any thread, also after the
    // scheduler is gone (the action then never runs).
    using Post = std::function<void(std::function<void()> action)>;

    virtual ~Scheduler() = default;

    // The steady clock, in seconds.
    virtual double now() const = 0;
    // Runs `action` on the main thread `seconds` from now, unless cancelled first. Main thread.
    virtual TimerId after(double seconds, std::function<void()> action) = 0;
    // A timer that has fired, was cancelled or never existed: nothing happens. Main thread.
    virtual void cancel(TimerId id) = 0;
    // A poster for results computed elsewhere.
    virtual Post post() const = 0;
    // Runs `work` off the main thread (it may block); it reports back through `post`. Work
    // handed over while the application quits is dropped unrun.
    virtual void background(std::function<void()> work) = 0;
};

// The real one: Qt's timers and event loop on the main thread, and the application's pool of
// background work (platform/Background.h), which quitting drains.
std::unique_ptr<Scheduler> makeQtScheduler();

} // namespace pelu::bridge
