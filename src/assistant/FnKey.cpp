/*
 * Joins the keyboards, two timers and the hold state machine. Key events come in through handle
 * and clock ticks through tick; both pass what hold_ answers to run, which calls onStart or
 * onStop. Separately, rescan works out whether fn can be read, reports changes and drives the
 * retry timer.
 */
#include "assistant/FnKey.h"

#include "platform/EvdevKeys.h"
#include "platform/Log.h"

namespace pelu::assistant {

using platform::KeyEvent;

FnKey::FnKey(std::unique_ptr<platform::KeyEvents> keys, Uptime uptime)
    : keys_(keys ? std::move(keys) : std::make_unique<platform::EvdevKeys>()),
      uptime_(uptime ? std::move(uptime) : [] {
          return std::chrono::duration_cast<std::chrono::nanoseconds>(
              std::chrono::steady_clock::now().time_since_epoch());
      }) {
    ticker_.setInterval(tickPeriod);
    ticker_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&ticker_, &QTimer::timeout, &ticker_, [this] { tick(); });
    retry_.setInterval(retryPeriod);
    QObject::connect(&retry_, &QTimer::timeout, &retry_, [this] { rescan(); });
}

FnKey::~FnKey() = default;

void FnKey::start() {
    // Both callbacks are in place before the first scan, so nothing it sets off finds them unset.
    keys_->onKey = [this](const KeyEvent& event) { handle(event); };
    keys_->onDevicesChanged = [this] { rescan(); };
    rescan();
}

void FnKey::rescan() {
    const platform::KeyboardScan scan = keys_->scan();
    // One open keyboard with fn is enough, even when others were denied.
    const Access access = scan.fnOpen   ? Access::ready
                          : scan.denied ? Access::needsPermission
                                        : Access::unavailable;
    // Until the user has the permission, look again now and then. Keyboards plugged in later
    // are seen through the change of devices.
    if (access == Access::needsPermission && !retry_.isActive())
        retry_.start();
    else if (access != Access::needsPermission)
        retry_.stop();
    // Retries that find the same access stop here, so the callbacks run only on a change. The
    // first scan always reports, because access_ starts as unknown.
    if (access == access_)
        return;
    access_ = access;
    switch (access) {
    case Access::ready:
        qCInfo(platform::logFn()) << "listening for fn";
        onReady();
        break;
    case Access::needsPermission:
        qCInfo(platform::logFn()) << "no read access to the keyboards, asking to join the input "
                                     "group; retrying every"
                                  << retryPeriod.count() << "s";
        onNeedsPermission();
        break;
    case Access::unavailable:
        qCInfo(platform::logFn()) << "no keyboard sends fn";
        onUnavailable();
        break;
    case Access::unknown:
        break;
    }
}

void FnKey::handle(const KeyEvent& event) {
    switch (event.key) {
    case KeyEvent::Key::modifier:
        // fn with Shift or Control is still fn alone.
        return;
    case KeyEvent::Key::other:
        // Anything but a release counts; hold_ ignores it unless fn was freshly pressed.
        if (event.kind != KeyEvent::Kind::up)
            run(hold_.keyDown());
        break;
    case KeyEvent::Key::fn:
        if (event.kind == KeyEvent::Kind::up) {
            qCInfo(platform::logFn()) << "fn up";
            run(hold_.fnUp());
        } else {
            if (event.kind == KeyEvent::Kind::down)
                qCInfo(platform::logFn()) << "fn down";
            // Repeats come here too, but fnDown acts only from idle, so they don't restart the 300
            // ms.
            run(hold_.fnDown(uptime_()));
        }
        break;
    }
    // The clock matters only while a press may still become talking.
    if (hold_.state().phase != FnHold::Phase::pressed)
        ticker_.stop();
    else if (!ticker_.isActive())
        ticker_.start();
}

void FnKey::tick() {
    run(hold_.tick(uptime_()));
}

void FnKey::run(FnHold::Effect effect) {
    switch (effect) {
    case FnHold::Effect::start:
        // Ticks don't pass through handle, so without this the ticker would run on until the next
        // key event.
        ticker_.stop();
        qCInfo(platform::logFn()) << "fn held, listening";
        onStart();
        break;
    case FnHold::Effect::stop:
        qCInfo(platform::logFn()) << "fn released";
        onStop();
        break;
    case FnHold::Effect::none:
        break;
    }
}

} // namespace pelu::assistant
