#include "bridge/HookServer.h"

#include "bridge/HTTPRequest.h"
#include "bridge/HTTPResponse.h"
#include "bridge/HookConnection.h"
#include "bridge/SupportFolder.h"
#include "platform/DescriptorWatcher.h"
#include "platform/Log.h"

#include <QTimer>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace pelu::bridge {

namespace {

constexpr size_t receiveChunk = 65536;

std::error_code lastError() {
    return {errno, std::system_category()};
}

// Binds to the path; one longer than sun_path is reached through its folder's descriptor.
std::error_code bindUnix(int fd, const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::string target = path;
    int folder = -1;
    if (target.size() >= sizeof address.sun_path) {
        std::filesystem::path p(path);
        folder = ::open(p.parent_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (folder < 0) {
            return lastError();
        }
        target = "/proc/self/fd/" + std::to_string(folder) + "/" + p.filename().string();
        if (target.size() >= sizeof address.sun_path) {
            ::close(folder);
            return std::make_error_code(std::errc::filename_too_long);
        }
    }
    std::memcpy(address.sun_path, target.c_str(), target.size() + 1);
    int result = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    std::error_code error = result == 0 ? std::error_code() : lastError();
    if (folder >= 0) {
        ::close(folder);
    }
    return error;
}

std::optional<std::string> header(const HTTPRequest& request, const std::string& name) {
    auto it = request.headers.find(name);
    return it == request.headers.end() ? std::nullopt : std::optional<std::string>(it->second);
}

} // namespace

// A connection whose request is still arriving.
class HookServer::Incoming {
public:
    Incoming(int fd, Instant deadline)
        : connection(std::make_shared<HookConnection>(fd)), deadline(deadline) {}
    std::shared_ptr<HookConnection> connection;
    std::string buffer;
    Instant deadline;
};

HookServer::HookServer(std::string token, EventHandler onEvent, PermissionHandler onPermission,
                       UsageHandler onUsage, QObject* parent)
    : QObject(parent), onEvent(std::move(onEvent)), onPermission(std::move(onPermission)),
      onUsage(std::move(onUsage)), token_(std::move(token)) {
    deadlineTimer_.setSingleShot(true);
    connect(&deadlineTimer_, &QTimer::timeout, this, &HookServer::closeOverdueConnections);
}

void HookServer::setRequestTimeout(std::chrono::milliseconds timeout, SteadyClock clock) {
    requestTimeout_ = timeout;
    clock_ = std::move(clock);
}

HookServer::Instant HookServer::now() const {
    return std::chrono::round<Instant>(Seconds(clock_()));
}

HookServer::~HookServer() {
    incoming_.clear();
    if (listenFd_ >= 0) {
        stopAccepting();
        ::close(listenFd_);
    }
}

std::string HookServer::response(int status, std::string_view body) {
    return httpResponse(status, body);
}

bool HookServer::tokenMatches(std::string_view presented, std::string_view token) {
    if (presented.size() != token.size()) {
        return false;
    }
    unsigned char difference = 0;
    for (size_t i = 0; i < token.size(); ++i) {
        difference |= static_cast<unsigned char>(presented[i] ^ token[i]);
    }
    return difference == 0;
}

std::error_code HookServer::start() {
    return start(SupportFolder::socketFile().string());
}

std::error_code HookServer::start(const std::string& socketPath) {
    if (std::error_code error = SupportFolder::securePermissions()) {
        return error;
    }
    ::unlink(socketPath.c_str());

    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return lastError();
    }
    std::error_code error = bindUnix(fd, socketPath);
    if (!error && ::listen(fd, SOMAXCONN) != 0) {
        error = lastError();
    }
    if (!error) {
        listenFd_ = fd;
        if (!startAccepting()) {
            error = errno != 0 ? lastError() : std::make_error_code(std::errc::not_supported);
            listenFd_ = -1;
        }
    }
    if (error) {
        ::close(fd);
        qCCritical(platform::logServer(), "listener failed: %s", error.message().c_str());
        return error;
    }
    ::chmod(socketPath.c_str(), 0600);
    socketPath_ = socketPath;
    qCInfo(platform::logServer(), "listening on %s", socketPath.c_str());
    return {};
}

void HookServer::acceptConnections() {
    // Descriptors of overdue connections are better spent on the ones now waiting.
    closeOverdueConnections();
    // One connection per wakeup: the listener is watched level-triggered, so another one waiting
    // brings the loop straight back, and a lone one costs no accept that finds nothing.
    int fd;
    do {
        fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    } while (fd < 0 && (errno == EINTR || errno == ECONNABORTED));
    if (fd < 0) {
        if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
            // Out of descriptors: the pending connection would wake us at once, again and
            // again. Pause accepting briefly; held requests will free some.
            qCWarning(platform::logServer(), "accept paused: %s", std::strerror(errno));
            stopAccepting();
            QTimer::singleShot(100, this, [this] {
                if (!startAccepting()) {
                    qCCritical(platform::logServer(), "listener failed: %s", std::strerror(errno));
                }
            });
        }
        return;
    }
    const Instant deadline = now() + requestTimeout_;
    auto incoming = std::make_unique<Incoming>(fd, deadline);
    // The hook program writes its request as soon as it is connected, so it is mostly all there
    // already: then it is served without the connection ever being watched.
    if (!received(*incoming)) {
        return;
    }
    Incoming* raw = incoming.get();
    incoming_.emplace(fd, std::move(incoming));
    deadlines_.push_back({deadline, fd});
    if (!deadlineTimer_.isActive()) {
        deadlineTimer_.start(requestTimeout_);
    }
    if (!raw->connection->watchReadable([this, raw] { received(*raw); })) {
        qCWarning(platform::logServer(), "cannot watch a connection: %s", std::strerror(errno));
        raw->connection->close();
        drop(fd);
    }
}

// The listener and every connection are watched through one set: however many are held, the
// event loop polls a single descriptor for them all.
bool HookServer::startAccepting() {
    errno = 0;
    platform::DescriptorWatcher* watcher = platform::DescriptorWatcher::forApplication();
    return watcher && watcher->watch(listenFd_, platform::DescriptorWatcher::Ready::toRead,
                                     [this] { acceptConnections(); });
}

void HookServer::stopAccepting() {
    if (platform::DescriptorWatcher* watcher = platform::DescriptorWatcher::forApplication()) {
        watcher->unwatch(listenFd_);
    }
}

void HookServer::closeOverdueConnections() {
    const Instant now = this->now();
    size_t closed = 0;
    while (!deadlines_.empty()) {
        const Deadline next = deadlines_.front();
        auto waiting = incoming_.find(next.fd);
        // The descriptor may have been served and reused since: the deadline tells them apart.
        const bool stillWaiting =
            waiting != incoming_.end() && waiting->second->deadline == next.at;
        if (stillWaiting && next.at > now) {
            break;
        }
        if (stillWaiting) {
            waiting->second->connection->close();
            incoming_.erase(waiting);
            ++closed;
        }
        deadlines_.pop_front();
    }
    if (closed > 0) {
        qCDebug(platform::logServer(),
                "closed %zu connections whose request did not arrive in time", closed);
    }
    if (deadlines_.empty()) {
        deadlineTimer_.stop();
        return;
    }
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(deadlines_.front().at - now);
    deadlineTimer_.start(std::max(wait, std::chrono::milliseconds(0)));
}

void HookServer::drop(int fd) {
    incoming_.erase(fd);
}

bool HookServer::received(Incoming& incoming) {
    const int fd = incoming.connection->fd();
    const size_t before = incoming.buffer.size();
    // Never read past the limit by more than one byte: that byte alone makes it invalid.
    size_t room = std::min(receiveChunk, maxRequestBytes + 1 - std::min(before, maxRequestBytes));
    // Read into one area kept for every connection, then keep just what came: a request is
    // mostly a kilobyte or two, and a fresh chunk for each would be cleared and freed each time.
    if (!receiveArea_) {
        receiveArea_ = std::make_unique_for_overwrite<char[]>(receiveChunk);
    }
    ssize_t n = ::recv(fd, receiveArea_.get(), room, 0);
    if (n > 0) {
        incoming.buffer.append(receiveArea_.get(), static_cast<size_t>(n));
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
        return true;
    }

    HTTPParseResult result = HTTPRequest::parse(incoming.buffer);
    switch (result.kind) {
    case HTTPParseResult::Kind::complete: {
        std::shared_ptr<HookConnection> connection = incoming.connection;
        connection->stopWatching();
        drop(fd); // `incoming` may be gone from here on
        route(connection, *result.request);
        return false;
    }
    case HTTPParseResult::Kind::invalid:
        incoming.connection->sendAndClose(response(400));
        drop(fd);
        return false;
    case HTTPParseResult::Kind::incomplete:
        if (n <= 0) {
            // The peer finished sending, or the connection failed, before a whole request.
            incoming.connection->close();
            drop(fd);
            return false;
        }
        return true;
    }
    return false;
}

void HookServer::route(const std::shared_ptr<HookConnection>& connection,
                       const HTTPRequest& request) {
    if (!tokenMatches(header(request, "x-pelu-token").value_or(""), token_)) {
        connection->sendAndClose(response(401));
        return;
    }
    const bool post = request.method == "POST";
    if (post && request.path == "/usage") {
        connection->sendAndClose(response(204));
        if (std::optional<UsageReading> reading = UsageReading::parse(request.body)) {
            if (onUsage) {
                onUsage(*reading);
            }
        }
        return;
    }
    if (!post || (request.path != "/event" && request.path != "/permission")) {
        connection->sendAndClose(response(404));
        return;
    }

    const Agent agent =
        agentFromRaw(header(request, "x-pelu-agent").value_or("")).value_or(Agent::claude);
    HookParseResult parsed = HookEnvelope::parse(request.body, agent);
    if (!parsed) {
        const bool ignored = parsed.error().kind == HookParseError::Kind::ignored;
        connection->sendAndClose(response(ignored ? 204 : 400));
        return;
    }
    HookEnvelope envelope = std::move(parsed).value();
    envelope.terminal = TerminalLocation::fromHeaders(request.headers);

    if (request.path == "/event") {
        connection->sendAndClose(response(204));
        if (onEvent) {
            onEvent(envelope);
        }
        return;
    }
    std::shared_ptr<PermissionReply> reply = PermissionReply::adopt(connection, agent);
    if (onPermission) {
        onPermission(envelope, std::move(reply));
    }
}

} // namespace pelu::bridge
