/*
 * Checks how the bytes received so far, together with whether the server has closed, are judged: a
 * decision with its body, no decision, or incomplete, meaning read on. The reader is a pure
 * function of those two inputs, so arrival in pieces is tested by cutting one good answer at
 * different places. Several inputs appear both with and without the close, as the same bytes can
 * mean "wait" in one case and "give up" in the other.
 */
#include "hook/HookResponse.h"

#include "HookTestSupport.h"

#include <gtest/gtest.h>
#include <string>

namespace pelu::hook {
namespace {

using State = HookResponse::State;



struct ResponseCase {
    const char* name;
    std::string received;
    // True once the server has closed and no more bytes can come; an unfinished answer then turns
    // from incomplete into no decision.
    bool ended;
    HookResponse expected;
};

// Only status 200 under HTTP/1.1 can carry a decision, and the code is compared whole, so 2000
// does not pass as 200. A 204 is settled without waiting for the close. A 200 without a length is
// complete only at the close, whereas a length that cannot be read as a number is refused and not
// treated as absent.
TEST(HookResponse, Reading) {
    const std::string ok = okResponse(decisionJson);
    const std::string noContent =
        "HTTP/1.1 204 No Content\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";
    const ResponseCase cases[] = {
        {"200 with its body", ok, true, {State::decision, decisionJson}},
        {"200 complete before the close", ok, false, {State::decision, decisionJson}},
        {"bytes past the length are dropped", ok + "stray", true, {State::decision, decisionJson}},
        {"200 with an empty body", okResponse(""), true, {State::decision, ""}},
        {"body still arriving", ok.substr(0, ok.size() - 3), false, {State::incomplete}},
        {"body cut off by the close", ok.substr(0, ok.size() - 3), true, {State::noDecision}},
        {"head still arriving", ok.substr(0, 30), false, {State::incomplete}},
        {"head cut off by the close", ok.substr(0, 30), true, {State::noDecision}},
        {"nothing at all", "", true, {State::noDecision}},
        {"204", noContent, true, {State::noDecision}},
        {"204 before the close", noContent, false, {State::noDecision}},
        {"400",
         "HTTP/1.1 400 Bad Request\r\nConnection: close\r\nContent-Length: 0\r\n\r\n",
         true,
         {State::noDecision}},
        {"401 with a body",
         "HTTP/1.1 401 Unauthorized\r\nContent-Length: 2\r\n\r\n{}",
         true,
         {State::noDecision}},
        {"2000 is not 200",
         "HTTP/1.1 2000 OK\r\nContent-Length: 2\r\n\r\n{}",
         true,
         {State::noDecision}},
        {"other protocol",
         "HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\n{}",
         true,
         {State::noDecision}},
        {"garbage", "hello there", true, {State::noDecision}},
        {"garbage with a blank line", "hello\r\n\r\n{}", true, {State::noDecision}},
        {"200 without length takes all up to the close",
         "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n{\"a\":1}",
         true,
         {State::decision, "{\"a\":1}"}},
        {"200 without length waits for the close",
         "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n{\"a\":1}",
         false,
         {State::incomplete}},
        {"bare status line", "HTTP/1.1 200\r\n\r\n{}", true, {State::decision, "{}"}},
        {"length named in other case, padded",
         "HTTP/1.1 200 OK\r\ncontent-LENGTH: \t 2 \r\n\r\n{}",
         true,
         {State::decision, "{}"}},
        {"length not a number",
         "HTTP/1.1 200 OK\r\nContent-Length: two\r\n\r\n{}",
         true,
         {State::noDecision}},
        {"negative length",
         "HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\n{}",
         true,
         {State::noDecision}},
        {"length beyond any size",
         "HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999999\r\n\r\n{}",
         true,
         {State::noDecision}},
    };
    for (const ResponseCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(HookResponse::read(c.received, c.ended), c.expected);
    }
}

TEST(HookResponse, OverlongAnswerIsNoDecision) {
    // The body alone is as long as the limit, so the head takes the answer past it. Length and
    // close are both in order, which leaves the size as the reason for the refusal.
    std::string body(maxResponseBytes, 'x');
    EXPECT_EQ(HookResponse::read(okResponse(body), true).state, State::noDecision);
}

} // namespace
} // namespace pelu::hook
