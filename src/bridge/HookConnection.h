#pragma once

#include <functional>
#include <memory>
#include <string>

namespace pelu::bridge {

// One accepted stream socket on the main loop: notifies when it can be read, and writes one
// answer before closing. A connection that still has bytes to write keeps itself alive until
// they are out, so whoever answered may forget it at once. All connections are watched through
// one shared set, so that thousands held open cost the loop no more per wakeup than one.
class HookConnection : public std::enable_shared_from_this<HookConnection> {
public:
    // Takes ownership of the descriptor, which must be non-blocking already.
    explicit HookConnection(int fd);
    ~HookConnection();
    HookConnection(const HookConnection&) = delete;
    HookConnection& operator=(const HookConnection&) = delete;

    int fd() const { return fd_; }

    // Calls the handler whenever the socket is readable: data, end of stream or an error.
    // False when the socket cannot be watched; the caller decides what becomes of it.
    bool watchReadable(std::function<void()> handler);
    void stopWatching();

    // Sends the bytes (without SIGPIPE), then closes, whether the peer took them or not.
    void sendAndClose(std::string bytes);
    // Closes at once, without an answer.
    void close();

private:
    void flush();
    void unwatch();

    int fd_;
    bool watched_ = false;
    std::function<void()> onReadable_;
    std::string pending_;
    size_t sent_ = 0;
    std::shared_ptr<HookConnection> keepAlive_;
};

} // namespace pelu::bridge
