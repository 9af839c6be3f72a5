#include "bridge/Time.h"
#include "platform/Background.h"
#include "platform/Log.h"

#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <map>

namespace pelu::bridge {

namespace {

class QtScheduler final : public Scheduler {
public:
    QtScheduler() { clock_.start(); }
    ~QtScheduler() override {
        for (auto& [id, timer] : timers_)
            delete timer;
    }

    double now() const override { return double(clock_.nsecsElapsed()) / 1e9; }

    TimerId after(double seconds, std::function<void()> action) override {
        const TimerId id = ++lastId_;
        auto* timer = new QTimer;
        timer->setSingleShot(true);
        timer->setTimerType(Qt::PreciseTimer);
        QObject::connect(timer, &QTimer::timeout, timer, [this, id, action = std::move(action)] {
            // The timer goes first: the action may schedule, cancel or end this scheduler.
            const auto found = timers_.find(id);
            if (found == timers_.end())
                return;
            found->second->deleteLater();
            timers_.erase(found);
            action();
        });
        timers_.emplace(id, timer);
        timer->start(std::max(0, int(seconds * 1000 + 0.5)));
        return id;
    }

    void cancel(TimerId id) override {
        const auto found = timers_.find(id);
        if (found == timers_.end())
            return;
        found->second->stop();
        found->second->deleteLater();
        timers_.erase(found);
    }

    Post post() const override {
        return [](std::function<void()> action) { platform::Background::post(std::move(action)); };
    }

    void background(std::function<void()> work) override {
        if (!platform::Background::run(std::move(work)))
            qCWarning(platform::logApp()) << "background work dropped: the application is quitting";
    }

private:
    QElapsedTimer clock_;
    std::map<TimerId, QTimer*> timers_;
    TimerId lastId_ = 0;
};

} // namespace

std::unique_ptr<Scheduler> makeQtScheduler() {
    return std::make_unique<QtScheduler>();
}

} // namespace pelu::bridge
