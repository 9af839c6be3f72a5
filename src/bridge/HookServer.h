#pragma once

#include "bridge/Expected.h"
#include "bridge/HookEnvelope.h"
#include "bridge/PermissionReply.h"
#include "bridge/Time.h"
#include "bridge/UsageReading.h"

#include <QObject>
#include <QTimer>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_map>

namespace pelu::bridge {

class HookConnection;

// The agents' only way in: a Unix-domain socket in the support folder that takes one small
// HTTP/1.1 request per connection from the hook program. Events and usage readings are
// answered at once; permission requests are held open as PermissionReply. Everything runs on
// the thread of the event loop that owns it (the main thread).
class HookServer : public QObject {
    Q_OBJECT
public:
    using EventHandler = std::function<void(const HookEnvelope&)>;
    using PermissionHandler =
        std::function<void(const HookEnvelope&, std::shared_ptr<PermissionReply>)>;
    using UsageHandler = std::function<void(const UsageReading&)>;

    // How long a connection may take to deliver its whole request, from the moment it is
    // accepted; then it is closed without an answer, so peers that never finish cannot use up
    // the descriptors. A complete request, a held permission among them, is never timed out.
    static constexpr std::chrono::milliseconds defaultRequestTimeout{10000};

    HookServer(std::string token, EventHandler onEvent, PermissionHandler onPermission,
               UsageHandler onUsage, QObject* parent = nullptr);
    ~HookServer() override;

    // Makes the support folder private, replaces any stale socket and listens. The socket
    // path defaults to the support folder's; tests may pass their own.
    std::error_code start();
    std::error_code start(const std::string& socketPath);

    const std::string& socketPath() const { return socketPath_; }
    bool isListening() const { return listenFd_ >= 0; }

    // Replaces the request timeout and the clock it is measured with; for connections
    // accepted from then on.
    void setRequestTimeout(std::chrono::milliseconds timeout, SteadyClock clock = steadySeconds);
    // Connections accepted whose request has not fully arrived yet.
    size_t waitingConnections() const { return incoming_.size(); }

    // The exact bytes of a response: status line, "Connection: close", the length, a JSON
    // content type when there is a body, the blank line and the body.
    static std::string response(int status, std::string_view body = {});

    // Constant-time comparison of the presented token with ours.
    static bool tokenMatches(std::string_view presented, std::string_view token);

    EventHandler onEvent;
    PermissionHandler onPermission;
    UsageHandler onUsage;

private:
    class Incoming;
    // Deadlines are kept in whole microseconds of the steady clock, so that equal ones compare
    // equal however the clock's seconds were summed.
    using Instant = std::chrono::microseconds;
    struct Deadline {
        Instant at;
        int fd;
    };

    bool startAccepting();
    void stopAccepting();
    void acceptConnections();
    void closeOverdueConnections();
    // Reads what has arrived of the request and serves it once whole; true while the rest is
    // still to come. The connection is then dropped from those waiting, if it was there.
    bool received(Incoming& connection);
    void route(const std::shared_ptr<HookConnection>& connection,
               const struct HTTPRequest& request);
    void drop(int fd);
    Instant now() const;

    std::string token_;
    std::string socketPath_;
    int listenFd_ = -1;
    std::unordered_map<int, std::unique_ptr<Incoming>> incoming_;
    std::chrono::milliseconds requestTimeout_ = defaultRequestTimeout;
    SteadyClock clock_ = steadySeconds;
    // In the order of acceptance, so also of expiry; an entry whose connection has been
    // served or closed meanwhile is dropped once it is first. One timer serves them all.
    std::deque<Deadline> deadlines_;
    QTimer deadlineTimer_;
    std::unique_ptr<char[]> receiveArea_; // what one recv may bring, made on first use
};

} // namespace pelu::bridge
