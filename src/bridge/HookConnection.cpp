#include "bridge/HookConnection.h"

#include "platform/DescriptorWatcher.h"

#include <cerrno>
#include <sys/socket.h>
#include <unistd.h>

namespace pelu::bridge {

using platform::DescriptorWatcher;

HookConnection::HookConnection(int fd) : fd_(fd) {}

HookConnection::~HookConnection() {
    close();
}

bool HookConnection::watchReadable(std::function<void()> handler) {
    onReadable_ = std::move(handler);
    if (fd_ < 0 || watched_) {
        return watched_;
    }
    DescriptorWatcher* watcher = DescriptorWatcher::forApplication();
    // The watch ends before this connection does (close() ends it), so `this` stays valid.
    watched_ = watcher && watcher->watch(fd_, DescriptorWatcher::Ready::toRead, [this] {
        // The handler may close (and release) this connection: keep it alive until it returns.
        auto self = weak_from_this().lock();
        if (onReadable_) {
            auto handler = onReadable_;
            handler();
        }
    });
    return watched_;
}

void HookConnection::stopWatching() {
    onReadable_ = nullptr;
    unwatch();
}

void HookConnection::unwatch() {
    if (!watched_) {
        return;
    }
    watched_ = false;
    if (DescriptorWatcher* watcher = DescriptorWatcher::forApplication()) {
        watcher->unwatch(fd_);
    }
}

void HookConnection::sendAndClose(std::string bytes) {
    stopWatching();
    if (fd_ < 0) {
        return;
    }
    pending_ = std::move(bytes);
    sent_ = 0;
    flush();
}

void HookConnection::flush() {
    while (sent_ < pending_.size()) {
        ssize_t n = ::send(fd_, pending_.data() + sent_, pending_.size() - sent_, MSG_NOSIGNAL);
        if (n > 0) {
            sent_ += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // The peer reads slowly: finish when it can take more, staying alive till then.
            if (!watched_) {
                DescriptorWatcher* watcher = DescriptorWatcher::forApplication();
                watched_ =
                    watcher && watcher->watch(fd_, DescriptorWatcher::Ready::toWrite, [this] {
                        auto self = keepAlive_;
                        flush();
                    });
                if (!watched_) {
                    break; // nothing would tell us when to go on
                }
                keepAlive_ = shared_from_this();
            }
            return;
        }
        break; // the peer went away: nothing more to deliver
    }
    auto self = std::move(keepAlive_);
    close();
}

void HookConnection::close() {
    onReadable_ = nullptr;
    unwatch();
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    pending_.clear();
    pending_.shrink_to_fit();
}

} // namespace pelu::bridge
