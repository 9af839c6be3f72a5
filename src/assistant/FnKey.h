#pragma once

#include "assistant/FnHold.h"
#include "platform/KeyEvents.h"

#include <QTimer>
#include <chrono>
#include <functional>
#include <memory>

namespace pelu::assistant {

// The fn-key hold detector: holding fn alone for 0.3 s starts talking, letting go after that
// stops it; fn together with another key is a chord and never starts talking. It watches the
// keyboards that have an fn key (KeyEvents), feeds the hold state machine, and ticks a clock
// every 0.05 s only while fn is down.
//
// Whether fn can be used at all is reported by one of three callbacks, each when it becomes
// so: `onReady` (a keyboard with an fn key is being read), `onNeedsPermission` (no keyboard
// is readable for lack of permission; it retries every 3 s until one is) and `onUnavailable`
// (the keyboards are readable but none sends fn: most do not, and the hot keys must do).
// Created once by the application shell and kept for the life of the process. Main thread.
class FnKey {
public:
    using Uptime = std::function<std::chrono::nanoseconds()>;

    // Reads `keys`, or the system's keyboards when null; times come from `uptime`, or the
    // system's monotonic clock when empty.
    explicit FnKey(std::unique_ptr<platform::KeyEvents> keys = nullptr, Uptime uptime = {});
    ~FnKey();
    FnKey(const FnKey&) = delete;
    FnKey& operator=(const FnKey&) = delete;

    std::function<void()> onStart = [] {};
    std::function<void()> onStop = [] {};
    std::function<void()> onNeedsPermission = [] {};
    std::function<void()> onReady = [] {};
    std::function<void()> onUnavailable = [] {};

    static constexpr std::chrono::milliseconds tickPeriod{50};
    static constexpr std::chrono::seconds retryPeriod{3};

    // Looks at the keyboards and starts watching. Called once, after the callbacks are set.
    void start();

    // Looks at the keyboards again: what the retry timer and a change of devices do.
    void rescan();
    // One clock tick: what the ticker does every tickPeriod while fn is down.
    void tick();

    const FnHold& hold() const { return hold_; }
    bool ticking() const { return ticker_.isActive(); }
    bool retrying() const { return retry_.isActive(); }

private:
    enum class Access { unknown, ready, needsPermission, unavailable };

    void handle(const platform::KeyEvent& event);
    void run(FnHold::Effect effect);

    std::unique_ptr<platform::KeyEvents> keys_;
    Uptime uptime_;
    FnHold hold_;
    Access access_ = Access::unknown;
    QTimer ticker_;
    QTimer retry_;
};

} // namespace pelu::assistant
