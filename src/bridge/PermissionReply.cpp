#include "bridge/PermissionReply.h"

#include "bridge/HookConnection.h"
#include "bridge/HookServer.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/socket.h>

namespace pelu::bridge {

PermissionReply::PermissionReply(Agent agent) : agent_(agent) {}

PermissionReply::~PermissionReply() {
    // Forgotten without an answer: closing lets the hook fail open to the agent's own prompt.
    if (connection_) {
        connection_->close();
    }
}

std::shared_ptr<PermissionReply> PermissionReply::adopt(int fd, Agent agent) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0 && !(flags & O_NONBLOCK)) {
        ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    }
    return adopt(std::make_shared<HookConnection>(fd), agent);
}

std::shared_ptr<PermissionReply> PermissionReply::adopt(std::shared_ptr<HookConnection> connection,
                                                        Agent agent) {
    std::shared_ptr<PermissionReply> reply(new PermissionReply(agent));
    reply->connection_ = std::move(connection);
    // The hang-up watch: the hook program sends nothing more after its request, so anything
    // read now is discarded, and only the end of the stream or an error counts. The watch stays
    // until then; a stray byte must not blind it. A reply that cannot be watched can still be
    // answered; only its hang-up would go unnoticed.
    std::weak_ptr<PermissionReply> weak = reply;
    reply->connection_->watchReadable([weak] {
        auto self = weak.lock();
        if (!self || !self->connection_) {
            return;
        }
        char scratch[4096];
        while (true) {
            ssize_t n = ::recv(self->connection_->fd(), scratch, sizeof scratch, 0);
            if (n > 0) {
                continue;
            }
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                return;
            }
            self->hangUp();
            return;
        }
    });
    return reply;
}

void PermissionReply::send(const std::optional<ReplyDecision>& decision) {
    if (decision) {
        write(200, ReplyDecision::body(*decision, agent_));
    } else {
        write(204, {});
    }
}

void PermissionReply::sendNoDecision() {
    write(204, {});
}

void PermissionReply::write(int status, const std::string& body) {
    if (!open_) {
        return;
    }
    open_ = false;
    onClose = nullptr;
    auto connection = std::move(connection_);
    connection->sendAndClose(HookServer::response(status, body));
}

void PermissionReply::hangUp() {
    if (!open_) {
        return;
    }
    open_ = false;
    auto connection = std::move(connection_);
    connection->close();
    auto callback = std::move(onClose);
    onClose = nullptr;
    if (callback) {
        callback();
    }
}

} // namespace pelu::bridge
