#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <chrono>
#include <functional>
#include <future>
#include <thread>

namespace pelu::test {

// Serves the main loop until the condition holds or the time is up; true when it held.
inline bool pumpUntil(const std::function<bool()>& condition,
                      std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeout.count()) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

// Runs blocking work (a client, a child process) on another thread while the main loop keeps
// serving, and returns its result.
template <class Work> auto offMainThread(Work work) -> decltype(work()) {
    auto future = std::async(std::launch::async, std::move(work));
    pumpUntil([&] { return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
              std::chrono::seconds(60));
    return future.get();
}

} // namespace pelu::test
