/*
 * Checks the two pure steps that come before the hook's connection: turning a command line into a
 * mode with an optional agent and event name, and turning a request and body size into the exact
 * bytes of an HTTP head. The token for that head comes from file text that is trimmed first. The
 * two parts treat bad input differently: a doubtful agent or event name is dropped and the command
 * still stands, while a line break in a header value or a request over the limit yields no head at
 * all. The cases are tables compared by value, without sockets or files.
 */
#include "hook/HookRequest.h"

#include "hook/HookCommand.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace pelu::hook {
namespace {

// `bodySize` is only a number: requestHead never sees the body, it needs the size for
// Content-Length and for the limit.
struct HeadCase {
    const char* name;
    HookRequest request;
    std::size_t bodySize;
    std::string expected;
};

// Compares whole heads byte for byte, which fixes the order of the headers as well as their
// spelling. Fields a case does not set must leave no header behind, not an empty one, while
// Content-Length is written even for 0.
TEST(HookRequest, HeadBytes) {
    const HeadCase cases[] = {
        {"event with token only",
         {.path = "/event", .token = "abc"},
         2,
         "POST /event HTTP/1.1\r\nx-pelu-token: abc\r\nContent-Length: 2\r\n\r\n"},
        {"permission with every header",
         {.path = "/permission",
          .token = "0123456789abcdef0123456789abcdef",
          .agent = "codex",
          .app = "org.gnome.Terminal",
          .tty = "/dev/pts/3"},
         1234,
         "POST /permission HTTP/1.1\r\n"
         "x-pelu-token: 0123456789abcdef0123456789abcdef\r\n"
         "x-pelu-agent: codex\r\n"
         "x-pelu-app: org.gnome.Terminal\r\n"
         "x-pelu-tty: /dev/pts/3\r\n"
         "Content-Length: 1234\r\n\r\n"},
        {"terminal ids after the tty, in a fixed order",
         {.path = "/event",
          .token = "t",
          .tty = "/dev/pts/4",
          .ids = {.window = "4194318",
                  .tmux = "/tmp/tmux-1000/default,77,0",
                  .tmuxPane = "%3",
                  .kittyWindow = "1",
                  .kittyListenOn = "unix:@kitty",
                  .weztermPane = "2",
                  .weztermSocket = "/run/w s"}},
         0,
         "POST /event HTTP/1.1\r\nx-pelu-token: t\r\nx-pelu-tty: /dev/pts/4\r\n"
         "x-pelu-window: 4194318\r\n"
         "x-pelu-tmux: /tmp/tmux-1000/default,77,0\r\n"
         "x-pelu-tmux-pane: %3\r\n"
         "x-pelu-kitty-window: 1\r\n"
         "x-pelu-kitty-listen-on: unix:@kitty\r\n"
         "x-pelu-wezterm-pane: 2\r\n"
         "x-pelu-wezterm-socket: /run/w s\r\n"
         "Content-Length: 0\r\n\r\n"},
        {"tty without app, empty body",
         {.path = "/event", .token = "t o k", .tty = "/dev/tty2"},
         0,
         "POST /event HTTP/1.1\r\nx-pelu-token: t o k\r\nx-pelu-tty: /dev/tty2\r\n"
         "Content-Length: 0\r\n\r\n"},
    };
    for (const HeadCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(requestHead(c.request, c.bodySize), c.expected);
    }
}

// Sent as it stands, the first token would end its line after "abc" and add an agent header of its
// own. The whole request is refused, not just the value, and the rule holds for the tty and the
// terminal ids as well as for the token.
TEST(HookRequest, HeaderValueWithLineBreakIsRefused) {
    EXPECT_EQ(requestHead({.path = "/event", .token = "abc\r\nx-pelu-agent: codex"}, 0),
              std::nullopt);
    EXPECT_EQ(requestHead({.path = "/event", .token = "abc", .tty = "/dev/pts/1\n"}, 0),
              std::nullopt);
    EXPECT_EQ(requestHead({.path = "/event", .token = "abc", .ids = {.tmux = "/s\r\nx: y,1,2"}}, 0),
              std::nullopt);
}

TEST(HookRequest, WholeRequestMayFillTheLimitButNotPassIt) {
    const HookRequest request{.path = "/permission", .token = "tok", .agent = "gemini"};
    // Bodies near the limit have seven digits, so the head keeps its length.
    const std::size_t headSize = requestHead(request, 1000000)->size();
    const std::size_t fitting = maxRequestBytes - headSize;

    std::optional<std::string> head = requestHead(request, fitting);
    ASSERT_TRUE(head);
    EXPECT_EQ(head->size() + fitting, maxRequestBytes);
    // One byte more has to fail, which together with the case above pins the limit to head plus
    // body, with the limit itself still allowed.
    EXPECT_EQ(requestHead(request, fitting + 1), std::nullopt);
    EXPECT_EQ(requestHead(request, maxRequestBytes), std::nullopt);
    // Adding the head's length to SIZE_MAX would wrap round to a small number and seem to fit, so
    // this holds only if the check is made without such a sum.
    EXPECT_EQ(requestHead(request, SIZE_MAX), std::nullopt);
}

// White space is cut from both ends only: "ab c" keeps its inner space, while a line break left
// inside after trimming refuses the token, since it could not stand in a header. A file with
// nothing but white space counts as having no token.
TEST(HookRequest, TokenFromFile) {
    EXPECT_EQ(tokenFromFile("abc123"), "abc123");
    EXPECT_EQ(tokenFromFile(" \t abc123 \r\n\n"), "abc123");
    EXPECT_EQ(tokenFromFile("ab c"), "ab c");
    EXPECT_EQ(tokenFromFile(""), std::nullopt);
    EXPECT_EQ(tokenFromFile(" \n\r\t "), std::nullopt);
    EXPECT_EQ(tokenFromFile("abc\ndef\n"), std::nullopt);
    EXPECT_EQ(tokenFromFile("abc\rdef"), std::nullopt);
}

struct CommandCase {
    std::vector<const char*> arguments; // without the program name
    // Empty where the whole line must be refused; a line that merely loses its agent or event name
    // still has a value here.
    std::optional<HookCommand> expected;
};

// The order is fixed: a mode alone, an agent before the mode, or agent, mode and event name. That
// is why "event codex" is refused although both words are fine in the other order. Only event and
// permission take an event name, and a bad agent does not cost a good one, as the "Copilot" line
// shows.
TEST(HookCommand, CommandLines) {
    // All letters are allowed ones, so length alone makes this name be dropped. It is declared
    // before the table because the case keeps a pointer into it.
    const std::string longName(65, 'a');
    const CommandCase cases[] = {
        {{"event"}, HookCommand{.mode = HookMode::event}},
        {{"permission"}, HookCommand{.mode = HookMode::permission}},
        {{"statusline"}, HookCommand{.mode = HookMode::statusline}},
        {{"codex", "event"}, HookCommand{.mode = HookMode::event, .agent = "codex"}},
        {{"cursor", "permission"}, HookCommand{.mode = HookMode::permission, .agent = "cursor"}},
        // A word that is not all lower-case letters never reaches a header.
        {{"Codex", "event"}, HookCommand{.mode = HookMode::event}},
        {{"co-dex", "permission"}, HookCommand{.mode = HookMode::permission}},
        {{"gemini\r\nx", "event"}, HookCommand{.mode = HookMode::event}},
        {{"", "event"}, HookCommand{.mode = HookMode::event}},
        {{}, std::nullopt},
        {{"usage"}, std::nullopt},
        {{"Event"}, std::nullopt},
        {{"codex", "bogus"}, std::nullopt},
        {{"event", "codex"}, std::nullopt},
        // Copilot's lines name the event they were registered under.
        {{"copilot", "event", "postToolUse"},
         HookCommand{.mode = HookMode::event, .agent = "copilot", .eventName = "postToolUse"}},
        {{"copilot", "permission", "permissionRequest"},
         HookCommand{
             .mode = HookMode::permission, .agent = "copilot", .eventName = "permissionRequest"}},
        {{"Copilot", "event", "session_start2"},
         HookCommand{.mode = HookMode::event, .eventName = "session_start2"}},
        // A name that could not stand in JSON text unescaped is dropped.
        {{"copilot", "event", "post\"ToolUse"},
         HookCommand{.mode = HookMode::event, .agent = "copilot"}},
        {{"copilot", "event", "post tool"},
         HookCommand{.mode = HookMode::event, .agent = "copilot"}},
        {{"copilot", "event", ""}, HookCommand{.mode = HookMode::event, .agent = "copilot"}},
        {{"copilot", "event", longName.c_str()},
         HookCommand{.mode = HookMode::event, .agent = "copilot"}},
        {{"copilot", "statusline", "x"}, std::nullopt},
        {{"event", "postToolUse"}, std::nullopt},
        {{"copilot", "postToolUse", "event"}, std::nullopt},
        {{"copilot", "event", "postToolUse", "extra"}, std::nullopt},
    };
    for (const CommandCase& c : cases) {
        std::vector<const char*> argv{"pelu-hook"};
        argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
        std::string trace;
        for (const char* argument : c.arguments) {
            trace += std::string(argument) + " ";
        }
        SCOPED_TRACE(trace);
        argv.push_back(nullptr);
        // Builds what main would get: the null entry is in the array but not in the count, so
        // "codex event" makes four entries and a count of 3.
        EXPECT_EQ(HookCommand::parse(static_cast<int>(argv.size() - 1), argv.data()), c.expected);
    }
}

} // namespace
} // namespace pelu::hook
