// The descriptor watcher on Linux: one epoll set, level-triggered, that the event loop polls
// through a single notifier on the set's own descriptor.
#include "platform/DescriptorWatcher.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSocketNotifier>
#include <array>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <sys/epoll.h>
#include <unistd.h>
#include <unordered_map>

namespace pelu::platform {

namespace {

class OwnedDescriptor {
public:
    explicit OwnedDescriptor(int fd) : fd_(fd) {}
    ~OwnedDescriptor() { ::close(fd_); }
    OwnedDescriptor(const OwnedDescriptor&) = delete;
    OwnedDescriptor& operator=(const OwnedDescriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

class EpollWatcher final : public QObject, public DescriptorWatcher {
public:
    // Nothing when the kernel gives no set (out of descriptors or memory).
    static EpollWatcher* make(QObject* parent) {
        const int fd = ::epoll_create1(EPOLL_CLOEXEC);
        return fd < 0 ? nullptr : new EpollWatcher(fd, parent);
    }

    bool watch(int fd, Ready ready, Handler handler) override {
        if (fd < 0) {
            errno = EBADF;
            return false;
        }
        // Each watch is told apart from an earlier one of the same descriptor number, which may
        // still have readiness waiting in the pass under way.
        const std::uint32_t generation = ++generation_;
        epoll_event event{};
        event.events = ready == Ready::toRead ? EPOLLIN | EPOLLRDHUP : EPOLLOUT;
        event.data.u64 = std::uint64_t{generation} << 32 | static_cast<std::uint32_t>(fd);
        auto known = watches_.find(fd);
        const int operation = known == watches_.end() ? EPOLL_CTL_ADD : EPOLL_CTL_MOD;
        if (::epoll_ctl(set_.get(), operation, fd, &event) != 0) {
            return false;
        }
        watches_[fd] = Watch{generation, std::make_shared<Handler>(std::move(handler))};
        return true;
    }

    void unwatch(int fd) override {
        auto known = watches_.find(fd);
        if (known == watches_.end()) {
            return;
        }
        ::epoll_ctl(set_.get(), EPOLL_CTL_DEL, fd, nullptr);
        watches_.erase(known);
    }

    std::size_t size() const override { return watches_.size(); }

private:
    struct Watch {
        std::uint32_t generation;
        // Shared, so that a handler that unwatches its own descriptor runs to its end.
        std::shared_ptr<Handler> handler;
    };

    EpollWatcher(int fd, QObject* parent)
        : QObject(parent), set_(fd), notifier_(fd, QSocketNotifier::Read) {
        QObject::connect(&notifier_, &QSocketNotifier::activated, this, &EpollWatcher::serve);
    }

    // One batch per wakeup: when more are ready, the set stays readable and the loop comes back
    // after serving everything else it watches.
    void serve() {
        std::array<epoll_event, 512> ready;
        int count;
        do {
            count = ::epoll_wait(set_.get(), ready.data(), static_cast<int>(ready.size()), 0);
        } while (count < 0 && errno == EINTR);
        for (int i = 0; i < count; ++i) {
            const int fd = static_cast<int>(ready[i].data.u64 & 0xffffffffu);
            const auto generation = static_cast<std::uint32_t>(ready[i].data.u64 >> 32);
            auto known = watches_.find(fd);
            if (known == watches_.end() || known->second.generation != generation) {
                continue; // unwatched or watched anew by a handler earlier in this pass
            }
            std::shared_ptr<Handler> handler = known->second.handler;
            (*handler)();
        }
    }

    OwnedDescriptor set_;
    QSocketNotifier notifier_; // goes before the set it polls is closed
    std::unordered_map<int, Watch> watches_;
    std::uint32_t generation_ = 0;
};

} // namespace

DescriptorWatcher* DescriptorWatcher::forApplication() {
    static QPointer<EpollWatcher> watcher;
    if (!watcher && QCoreApplication::instance()) {
        watcher = EpollWatcher::make(QCoreApplication::instance());
    }
    return watcher.data();
}

} // namespace pelu::platform
