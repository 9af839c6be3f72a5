#include "HookConnection.h"

#include <QSocketNotifier>
#include <cerrno>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace pelu::bridge {

namespace {
// Notifiers may be torn down from inside their own signal: let the event loop delete them.
void retire(QSocketNotifier*& notifier) {
    if (notifier) {
        notifier->setEnabled(false);
        notifier->disconnect();
        notifier->deleteLater();
        notifier = nullptr;
    }
}
} // namespace

HookConnection::HookConnection(int fd) : fd_(fd) {
    int flags = fcntl(fd_, F_GETFL);
    if (flags >= 0) {
        fcntl(fd_, F_SETFL, flags | O_NONBLOCK);
    }
}

HookConnection::~HookConnection() {
    close();
}

void HookConnection::watchReadable(std::function<void()> handler) {
    onReadable_ = std::move(handler);
    if (fd_ < 0 || readNotifier_) {
        return;
    }
    readNotifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read);
    QObject::connect(readNotifier_, &QSocketNotifier::activated, [this] {
        // The handler may close (and release) this connection: keep it alive until it returns.
        auto self = weak_from_this().lock();
        if (onReadable_) {
            auto handler = onReadable_;
            handler();
        }
    });
}

void HookConnection::stopWatching() {
    onReadable_ = nullptr;
    retire(readNotifier_);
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
            if (!writeNotifier_) {
                writeNotifier_ = new QSocketNotifier(fd_, QSocketNotifier::Write);
                QObject::connect(writeNotifier_, &QSocketNotifier::activated, [this] {
                    auto self = keepAlive_;
                    flush();
                });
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
    retire(readNotifier_);
    retire(writeNotifier_);
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    pending_.clear();
    pending_.shrink_to_fit();
}

} // namespace pelu::bridge
