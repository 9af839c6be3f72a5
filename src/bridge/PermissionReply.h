#pragma once

#include "bridge/Agent.h"
#include "bridge/ReplyDecision.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace pelu::bridge {

class HookConnection;

// A held "/permission" request: the hook program waits on this connection until the user
// decides, the ask is left to the agent's own prompt, or the hook goes away. Shared between
// the server's hang-up watch and every copy of the ask that holds it. At most one answer is
// ever written, and onClose runs at most once, only when no answer was written.
class PermissionReply : public std::enable_shared_from_this<PermissionReply> {
public:
    // Takes over a connected stream socket (the server's, or one end of a socket pair), makes
    // it non-blocking if it is not, and starts watching it for the hook hanging up. Call on the
    // main thread.
    static std::shared_ptr<PermissionReply> adopt(int fd, Agent agent);
    static std::shared_ptr<PermissionReply> adopt(std::shared_ptr<HookConnection> connection,
                                                  Agent agent);

    ~PermissionReply();
    PermissionReply(const PermissionReply&) = delete;
    PermissionReply& operator=(const PermissionReply&) = delete;

    Agent agent() const { return agent_; }
    bool isOpen() const { return open_; }

    // Runs once when the hook goes away before an answer; dropped as soon as the reply closes.
    std::function<void()> onClose;

    // 200 with the decision's JSON for this agent, or 204 without a decision; then the
    // connection closes. Ignored once the reply is closed. Does not call onClose.
    void send(const std::optional<ReplyDecision>& decision);
    // 204: the agent asks in its own terminal. Ignored once the reply is closed.
    void sendNoDecision();

private:
    PermissionReply(Agent agent);
    void write(int status, const std::string& body);
    void hangUp();

    Agent agent_;
    bool open_ = true;
    std::shared_ptr<HookConnection> connection_;
};

} // namespace pelu::bridge
