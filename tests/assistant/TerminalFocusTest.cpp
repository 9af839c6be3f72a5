// The argument lists that bring a session's tmux, kitty or WezTerm pane to the front, and the
// reading of tmux's client list.
#include "assistant/TerminalScript.h"

#include <gtest/gtest.h>

namespace pelu::assistant {
namespace {

using Arguments = std::vector<std::string>;

// Socket paths as a user's TMPDIR or -S could name them: every one stays a single argument.
const std::string hostileSocket = "/tmp/it's a \"socket\" $(rm -rf ~) `id`;\n;";

// Each vector element has to come out as exactly one argument, even when it holds quotes, a
// newline or a command substitution, so the lists are compared element by element and not as a
// joined line.
TEST(TerminalFocus, TmuxArgumentLists) {
    struct Case {
        const char* what;
        Command command;
        Arguments expected;
    };
    // With a pane, the pair -t and its identifier stands between list-clients and -F; with
    // std::nullopt the pair is left out altogether. The format gives activity, process number and
    // tty in that order, which is the order latestTmuxClient has to read back, so the two must
    // change together.
    const Case cases[] = {
        {"clients of the pane's session",
         TerminalScript::tmuxListClients("/tmp/tmux-1000/default", "%3"),
         {"-S", "/tmp/tmux-1000/default", "list-clients", "-t", "%3", "-F",
          "#{client_activity} #{client_pid} #{client_tty}"}},
        {"clients of the whole server",
         TerminalScript::tmuxListClients("/tmp/s", std::nullopt),
         {"-S", "/tmp/s", "list-clients", "-F", "#{client_activity} #{client_pid} #{client_tty}"}},
        {"a hostile socket path",
         TerminalScript::tmuxListClients(hostileSocket, "%0"),
         {"-S", hostileSocket, "list-clients", "-t", "%0", "-F",
          "#{client_activity} #{client_pid} #{client_tty}"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.command.program, "tmux");
        EXPECT_EQ(c.command.arguments, c.expected);
        EXPECT_TRUE(c.command.environment.empty());
    }
}

// The order of the commands is part of the result: window first, then pane, then the client, all
// aimed at the same pane identifier.
TEST(TerminalFocus, TmuxShowsThePaneThenSwitchesTheClient) {
    const std::vector<Command> withClient =
        TerminalScript::tmuxShowPane(hostileSocket, "%12", "/dev/pts/4");
    // This has to be an assertion that stops the test, since the indexed reads below would run
    // past the end of a shorter vector.
    ASSERT_EQ(withClient.size(), 3u);
    EXPECT_EQ(withClient[0].arguments,
              (Arguments{"-S", hostileSocket, "select-window", "-t", "%12"}));
    EXPECT_EQ(withClient[1].arguments,
              (Arguments{"-S", hostileSocket, "select-pane", "-t", "%12"}));
    EXPECT_EQ(withClient[2].arguments,
              (Arguments{"-S", hostileSocket, "switch-client", "-c", "/dev/pts/4", "-t", "%12"}));
    for (const Command& command : withClient) {
        EXPECT_EQ(command.program, "tmux");
    }

    // Without a client there is nobody to switch.
    const std::vector<Command> detached =
        TerminalScript::tmuxShowPane("/tmp/s", "%1", std::nullopt);
    // Leaving out the client drops only the last command; both select commands are still produced.
    ASSERT_EQ(detached.size(), 2u);
    EXPECT_EQ(detached[1].arguments, (Arguments{"-S", "/tmp/s", "select-pane", "-t", "%1"}));
}

// The two terminals get their socket by different routes: kitty as the argument after --to,
// WezTerm through an environment variable.
TEST(TerminalFocus, KittyAndWezTermRemoteControl) {
    const Command kitty = TerminalScript::kittyFocusWindow("unix:/tmp/kitty $(id) 'x'", "7");
    EXPECT_EQ(kitty.program, "kitty");
    // The window number is joined to its prefix within one argument, so "7" becomes "id:7".
    EXPECT_EQ(kitty.arguments, (Arguments{"@", "--to", "unix:/tmp/kitty $(id) 'x'", "focus-window",
                                          "--match", "id:7"}));
    EXPECT_TRUE(kitty.environment.empty());

    const Command wezterm = TerminalScript::weztermActivatePane("3", "/run/user/1000/w \"s\"");
    EXPECT_EQ(wezterm.program, "wezterm");
    EXPECT_EQ(wezterm.arguments, (Arguments{"cli", "activate-pane", "--pane-id", "3"}));
    EXPECT_EQ(wezterm.environment, (std::vector<std::pair<std::string, std::string>>{
                                       {"WEZTERM_UNIX_SOCKET", "/run/user/1000/w \"s\""}}));
    // Without a socket the variable is absent altogether, not set to an empty value.
    EXPECT_TRUE(TerminalScript::weztermActivatePane("0", std::nullopt).environment.empty());
}

// The function takes the whole listing as text and gives back one client, or std::nullopt when no
// line can be used.
TEST(TerminalFocus, LatestTmuxClient) {
    using Client = TerminalScript::TmuxClient;
    struct Case {
        const char* what;
        std::string listed;
        std::optional<Client> expected;
    };
    // Among several clients the largest activity wins: 1765900500 stands in the middle, so taking
    // simply the first or last line would fail. In the malformed listing the rejected lines with a
    // readable activity carry 9 while the good one carries 3, so accepting any of those by mistake
    // would displace client 11. A process number of 0 or below is refused, as are doubled blanks
    // between fields and a tty path containing "..".
    const Case cases[] = {
        {"none attached", "", std::nullopt},
        {"one", "1765900000 4242 /dev/pts/4\n", Client{4242, "/dev/pts/4"}},
        {"the most recently active of several",
         "1765900000 100 /dev/pts/1\n1765900500 200 /dev/pts/2\n1765900100 300 /dev/pts/3\n",
         Client{200, "/dev/pts/2"}},
        {"no final newline", "5 9 /dev/tty2", Client{9, "/dev/tty2"}},
        {"malformed lines are skipped",
         "x 1 /dev/pts/1\n9 0 /dev/pts/2\n9 -4 /dev/pts/3\n9 5 pts/4\n9 6 /dev/pts/5;\n"
         "9 7 /dev/../etc/passwd\n9 8  /dev/pts/6\n9 8\n\n3 11 /dev/pts/9\n",
         Client{11, "/dev/pts/9"}},
        {"a tty with a space is not a tty", "1 2 /dev/pts/1 x\n", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(TerminalScript::latestTmuxClient(c.listed), c.expected);
    }
}

} // namespace
} // namespace pelu::assistant
