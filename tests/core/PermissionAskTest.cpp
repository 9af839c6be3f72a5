/*
 * Checks the queue of pending permission asks and the answer that goes out over a held hook
 * connection. The queue test needs no connection, so its asks carry a null reply. The other test
 * hands one end of a socket pair to a reply and reads the other end as the hook would.
 */
#include "core/PermissionAsk.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace pelu;
using namespace pelu::core;

namespace {

// The hook's end of a held connection: everything the app wrote before closing.
std::string drain(int fd) {
    std::string bytes;
    char buffer[4096];
    ssize_t n;
    // Stops at end of stream (0) or on an error (-1), so it returns only after the writing end is
    // closed; a reply that kept its socket open would block the test here.
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0) {
        bytes.append(buffer, static_cast<size_t>(n));
    }
    return bytes;
}

PermissionAsk ask(std::shared_ptr<bridge::PermissionReply> reply, std::string session = "s1") {
    PermissionAsk a;
    a.session = {std::move(session), bridge::Agent::claude};
    a.project = "app";
    a.tool = {"Bash", "ls", {}, {}, "ls"};
    a.reply = std::move(reply);
    return a;
}

} // namespace

TEST(PermissionAsk, QueueKeepsArrivalOrderAndRemovesById) {
    AskQueue asks;
    EXPECT_EQ(frontAsk(asks), nullptr);
    PermissionAsk first = ask(nullptr), second = ask(nullptr), third = ask(nullptr, "s2");
    // "first" is queued twice, and the single removal below takes out both entries: four asks
    // become two.
    asks = {first, second, third, first};
    EXPECT_NE(first.id, second.id) << "two asks of one session are two asks";
    EXPECT_EQ(frontAsk(asks)->id, first.id);

    EXPECT_TRUE(removeAsk(asks, first.id));
    ASSERT_EQ(asks.size(), 2u);
    EXPECT_EQ(asks[0].id, second.id);
    EXPECT_EQ(asks[1].id, third.id);
    EXPECT_FALSE(removeAsk(asks, first.id)) << "removing an ask that is not queued changes nothing";
    EXPECT_EQ(asks.size(), 2u);
}

TEST(PermissionAsk, CopiesAnswerOnTheSameConnectionOnce) {
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    PermissionAsk original = ask(bridge::PermissionReply::adopt(fds[0], bridge::Agent::copilot));
    PermissionAsk copy = original;

    // Both copies share one reply, so the first decision sent wins and the later allow and
    // no-decision add no bytes.
    copy.reply->send(bridge::ReplyDecision::deny());
    original.reply->send(bridge::ReplyDecision::allow());
    original.reply->sendNoDecision();
    EXPECT_FALSE(original.reply->isOpen());

    const std::string body = R"({"behavior":"deny","message":"Denied from Pelu."})";
    EXPECT_EQ(drain(fds[1]), "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: " +
                                 std::to_string(body.size()) +
                                 "\r\nContent-Type: application/json\r\n\r\n" + body);
    ::close(fds[1]);
}
