#pragma once

#include "bridge/Time.h"

#include <algorithm>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace pelu::test {

// A scheduler driven by hand: time moves only in advance(), posted work runs only in runPosted()
// (and in advance), and background work runs at once on the caller's thread.
class FakeScheduler final : public bridge::Scheduler {
public:
    double now() const override { return now_; }

    TimerId after(double seconds, std::function<void()> action) override {
        timers_.emplace(++lastId_, Timer{now_ + seconds, std::move(action)});
        return lastId_;
    }

    void cancel(TimerId id) override { timers_.erase(id); }

    Post post() const override {
        return [queue = queue_](std::function<void()> action) {
            const std::lock_guard lock(queue->mutex);
            queue->actions.push_back(std::move(action));
        };
    }

    void background(std::function<void()> work) override { work(); }

    // Runs what was posted, also what that posts in turn.
    void runPosted() {
        for (;;) {
            std::function<void()> action;
            {
                const std::lock_guard lock(queue_->mutex);
                if (queue_->actions.empty())
                    return;
                action = std::move(queue_->actions.front());
                queue_->actions.pop_front();
            }
            action();
        }
    }

    // Moves time on by `seconds`, firing every timer that falls due on the way, in order.
    void advance(double seconds) {
        const double until = now_ + seconds;
        runPosted();
        for (;;) {
            auto next = std::min_element(timers_.begin(), timers_.end(), [](auto& a, auto& b) {
                return a.second.due < b.second.due ||
                       (a.second.due == b.second.due && a.first < b.first);
            });
            if (next == timers_.end() || next->second.due > until + 1e-9)
                break;
            now_ = std::max(now_, next->second.due);
            const std::function<void()> action = std::move(next->second.action);
            timers_.erase(next);
            action();
            runPosted();
        }
        now_ = until;
    }

    std::size_t pendingTimers() const { return timers_.size(); }

private:
    struct Timer {
        double due;
        std::function<void()> action;
    };
    struct Queue {
        std::mutex mutex;
        std::deque<std::function<void()>> actions;
    };

    double now_ = 1000;
    TimerId lastId_ = 0;
    std::map<TimerId, Timer> timers_;
    std::shared_ptr<Queue> queue_ = std::make_shared<Queue>();
};

// A scheduler that only keeps the timers it is given, in order, for the test to run by hand in
// any order (or never); its clock stands still and nothing posted runs.
class RecordingScheduler final : public bridge::Scheduler {
public:
    struct Timer {
        TimerId id;
        double seconds; // the delay asked for
        std::function<void()> action;
    };

    double now() const override { return 0; }
    TimerId after(double seconds, std::function<void()> action) override {
        timers.push_back({++lastId_, seconds, std::move(action)});
        return lastId_;
    }
    void cancel(TimerId id) override {
        std::erase_if(timers, [id](const Timer& timer) { return timer.id == id; });
    }
    Post post() const override {
        return [](std::function<void()>) {};
    }
    void background(std::function<void()> work) override { work(); }

    std::vector<Timer> timers;

private:
    TimerId lastId_ = 0;
};

} // namespace pelu::test
