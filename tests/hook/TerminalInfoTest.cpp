#include "hook/TerminalInfo.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace pelu::hook {
namespace {

// The 32-bit device number as /proc prints it.
long long device(unsigned major, unsigned minor) {
    return static_cast<long long>((minor & 0xff) | (major << 8) | ((minor & ~0xffu) << 12));
}

TEST(HookTerminalInfo, TtyFromDeviceNumber) {
    const struct {
        long long ttyNr;
        std::optional<std::string> expected;
    } cases[] = {
        {0, std::nullopt},
        {device(136, 0), "/dev/pts/0"},
        {device(136, 3), "/dev/pts/3"},
        {34819, "/dev/pts/3"},
        {device(136, 300), "/dev/pts/300"}, // minors past 255 use the high bits
        {device(137, 5), "/dev/pts/261"},
        {device(143, 255), "/dev/pts/2047"},
        {device(144, 1), std::nullopt},
        {device(135, 1), std::nullopt},
        {device(4, 2), "/dev/tty2"},
        {device(4, 63), "/dev/tty63"},
        {device(4, 64), std::nullopt}, // serial ports
        {device(5, 0), std::nullopt},  // /dev/tty itself
        {-1, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ttyNr);
        EXPECT_EQ(ttyPathForDevice(c.ttyNr), c.expected);
    }
}

TEST(HookTerminalInfo, StatLines) {
    const struct {
        std::string line;
        std::optional<ProcStat> expected;
    } cases[] = {
        {"4242 (bash) S 4000 4242 4242 34819 4300 4194304 100 0 0 0\n",
         ProcStat{"bash", 4000, 34819}},
        {"7 (Web Content) S 1 7 7 0 -1 0", ProcStat{"Web Content", 1, 0}},
        {"9 (a) S 1 2 3 4) R 77 9 9 34820 -1 0\n", ProcStat{"a) S 1 2 3 4", 77, 34820}},
        {"9 ((x)) S 12 9 9 1026 -1", ProcStat{"(x)", 12, 1026}},
        {"9 () S 12 9 9 1026\n", ProcStat{"", 12, 1026}},
        {"9 (x) S 12 9 9 -2147483648 0", ProcStat{"x", 12, -2147483648LL}},
        {"", std::nullopt},
        {"9 x S 12 9 9 0 0", std::nullopt},
        {"9 (x S 12 9 9 0 0", std::nullopt},
        {"9 )x( S 12 9 9 0 0", std::nullopt},
        {"9 (x) S 12 9 9", std::nullopt},
        {"9 (x) S 12 9 9 ", std::nullopt},
        {"9 (x) S twelve 9 9 0 0", std::nullopt},
        {"9 (x) S 12 9 9 34819x 0", std::nullopt},
        {"9 (x)  S 12 9 9 0 0", std::nullopt},
        {"9 (x) S 99999999999999999999999 9 9 0 0", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(parseProcStat(c.line), c.expected);
    }
}

TEST(HookTerminalInfo, TtyFromDescriptorLink) {
    const struct {
        const char* target;
        std::optional<std::string> expected;
    } cases[] = {
        {"/dev/pts/3", "/dev/pts/3"},
        {"/dev/pts/12", "/dev/pts/12"},
        {"/dev/tty2", "/dev/tty2"},
        {"/dev/ttyS0", "/dev/ttyS0"},
        {"/dev/tty", std::nullopt},
        {"/dev/pts/", std::nullopt},
        {"/dev/pts/ptmx", std::nullopt},
        {"/dev/pts/3 (deleted)", std::nullopt},
        {"/dev/pts/3\r\nx-pelu-app: evil", std::nullopt},
        {"/dev/tty/../null", std::nullopt},
        {"pipe:[123456]", std::nullopt},
        {"socket:[99]", std::nullopt},
        {"/dev/null", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        EXPECT_EQ(ttyPathForLink(c.target), c.expected);
    }
}

TEST(HookTerminalInfo, AppFromEnvironment) {
    const struct {
        std::vector<const char*> environment;
        std::optional<std::string_view> expected;
    } cases[] = {
        {{}, std::nullopt},
        {{"PATH=/usr/bin", "TERM=xterm-256color"}, std::nullopt},
        {{"GNOME_TERMINAL_SCREEN=/org/gnome/Terminal/screen/1"}, "org.gnome.Terminal"},
        {{"GNOME_TERMINAL_SERVICE=:1.93"}, "org.gnome.Terminal"},
        {{"KONSOLE_VERSION=230805"}, "org.kde.konsole"},
        {{"KITTY_WINDOW_ID=1"}, "kitty"},
        {{"ALACRITTY_SOCKET=/run/user/1000/Alacritty.sock"}, "Alacritty"},
        {{"WEZTERM_PANE=0"}, "org.wezfurlong.wezterm"},
        {{"TILIX_ID=abc"}, "com.gexperts.Tilix"},
        {{"TERMINATOR_UUID=urn:uuid:1"}, "terminator"},
        {{"XTERM_VERSION=XTerm(379)"}, "xterm"},
        {{"TERM_PROGRAM=vscode"}, "code"},
        {{"TERM_PROGRAM=tmux"}, std::nullopt},
        {{"TERM_PROGRAM=VSCODE"}, std::nullopt},
        // An editor's terminal started from another terminal still carries that one's variables.
        {{"GNOME_TERMINAL_SCREEN=/x", "TERM_PROGRAM=vscode"}, "code"},
        {{"KITTY_WINDOW_ID="}, std::nullopt},
        {{"KITTY_WINDOW_ID"}, std::nullopt},
        {{"KITTY_WINDOW_IDX=1", "XKITTY_WINDOW_ID=1", "KITTY_WINDOW_I=1"}, std::nullopt},
    };
    for (const auto& c : cases) {
        std::vector<const char*> environment = c.environment;
        environment.push_back(nullptr);
        SCOPED_TRACE(c.environment.empty() ? "(empty)" : c.environment.front());
        EXPECT_EQ(appForEnvironment(environment.data()), c.expected);
    }
    EXPECT_EQ(appForEnvironment(nullptr), std::nullopt);
}

TEST(HookTerminalInfo, AppFromCommandName) {
    EXPECT_EQ(appForCommand("gnome-terminal-"), "org.gnome.Terminal");
    EXPECT_EQ(appForCommand("konsole"), "org.kde.konsole");
    EXPECT_EQ(appForCommand("wezterm-gui"), "org.wezfurlong.wezterm");
    EXPECT_EQ(appForCommand("xfce4-terminal"), "xfce4-terminal");
    EXPECT_EQ(appForCommand("alacritty"), "Alacritty");
    EXPECT_EQ(appForCommand("bash"), std::nullopt);
    EXPECT_EQ(appForCommand("Konsole"), std::nullopt);
    EXPECT_EQ(appForCommand("kitty "), std::nullopt);
    EXPECT_EQ(appForCommand(""), std::nullopt);
}

TEST(HookTerminalInfo, IdsFromEnvironmentKeepOnlyTheirShapes) {
    const struct {
        std::vector<const char*> environment;
        TerminalIds expected;
    } cases[] = {
        {{}, {}},
        {{"WINDOWID=4194318", "TMUX=/tmp/tmux-1000/default,4242,0", "TMUX_PANE=%12"},
         {.window = "4194318", .tmux = "/tmp/tmux-1000/default,4242,0", .tmuxPane = "%12"}},
        {{"KITTY_WINDOW_ID=2", "KITTY_LISTEN_ON=unix:/tmp/kitty-77", "WEZTERM_PANE=0",
          "WEZTERM_UNIX_SOCKET=/run/user/1000/wezterm/gui-sock-9"},
         {.kittyWindow = "2",
          .kittyListenOn = "unix:/tmp/kitty-77",
          .weztermPane = "0",
          .weztermSocket = "/run/user/1000/wezterm/gui-sock-9"}},
        {{"KITTY_LISTEN_ON=unix:@kitty", "TMUX=/tmp/a,b c/s,1,2"},
         {.tmux = "/tmp/a,b c/s,1,2", .kittyListenOn = "unix:@kitty"}},
        {{"KITTY_LISTEN_ON=tcp:localhost:5000"}, {.kittyListenOn = "tcp:localhost:5000"}},
    };
    for (const auto& c : cases) {
        std::vector<const char*> environment = c.environment;
        environment.push_back(nullptr);
        SCOPED_TRACE(c.environment.empty() ? "(empty)" : c.environment.front());
        EXPECT_EQ(TerminalIds::fromEnvironment(environment.data()), c.expected);
    }
}

TEST(HookTerminalInfo, IdsWithoutTheirShapeAreLeftOut) {
    const char* const refused[] = {
        "WINDOWID=0x400012",
        "WINDOWID=",
        "TMUX_PANE=12",
        "TMUX_PANE=%",
        "TMUX_PANE=%1;", // tmux would take a trailing ";" as the end of a command
        "KITTY_WINDOW_ID=-1",
        "KITTY_WINDOW_ID=123456789012345678901",
        "WEZTERM_PANE=1 ",
        "TMUX=tmux-1000/default,1,0",
        "TMUX=/tmp/s,1",
        "TMUX=/tmp/s,,0",
        "TMUX=/tmp/s,1,0;",
        "TMUX= /tmp/s,1,0",
        "KITTY_LISTEN_ON=/tmp/kitty",
        "KITTY_LISTEN_ON=unix:",
        "KITTY_LISTEN_ON=fd:3",
        "WEZTERM_UNIX_SOCKET=relative/sock",
        "WEZTERM_UNIX_SOCKET=/tmp/sock\tx",
        // A value that would end the header early, or start one of its own.
        "WEZTERM_UNIX_SOCKET=/tmp/s\r\nx-pelu-app: evil",
        "TMUX=/tmp/s\n,1,0",
        "KITTY_LISTEN_ON=unix:/tmp/k\x7f",
    };
    for (const char* entry : refused) {
        const char* const environment[] = {entry, nullptr};
        EXPECT_EQ(TerminalIds::fromEnvironment(environment), TerminalIds{}) << entry;
    }
    const std::string longPath = "WEZTERM_UNIX_SOCKET=/" + std::string(1024, 's');
    const char* const environment[] = {longPath.c_str(), nullptr};
    EXPECT_EQ(TerminalIds::fromEnvironment(environment), TerminalIds{});
}

TEST(HookTerminalInfo, TmuxSocketIsAllBeforeTheLastTwoCommas) {
    EXPECT_EQ(tmuxSocket("/tmp/tmux-1000/default,4242,0"), "/tmp/tmux-1000/default");
    EXPECT_EQ(tmuxSocket("/tmp/a,b/s,1,2"), "/tmp/a,b/s");
    EXPECT_EQ(tmuxSocket("/tmp/s,1"), "");
    EXPECT_EQ(tmuxSocket(""), "");
}

// A made-up /proc: processes by pid ("self" for the probing one) with their stat lines and
// descriptor links.
class FakeProc {
public:
    void process(const std::string& pid, const std::string& comm, long long ppid, long long ttyNr) {
        dir_.write(pid + "/stat", pid + " (" + comm + ") S " + std::to_string(ppid) + " 1 1 " +
                                      std::to_string(ttyNr) + " -1 4194304 0 0\n");
    }
    void link(const std::string& pid, int fd, const std::string& target) {
        dir_.mkdir(pid + "/fd");
        std::string path = dir_.str() + "/" + pid + "/fd/" + std::to_string(fd);
        ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0);
    }
    TerminalInfo probe(std::vector<const char*> environment = {}) const {
        environment.push_back(nullptr);
        return TerminalInfo::probe(dir_.str(), environment.data());
    }

private:
    test::TempDir dir_;
};

TEST(HookTerminalInfo, ProbeWalksUpToTheTerminalAndItsTty) {
    FakeProc proc;
    proc.process("self", "pelu-hook", 100, 0); // started without a controlling terminal
    proc.process("100", "sh", 200, 0);
    proc.process("200", "node", 300, device(136, 5));
    proc.process("300", "bash", 400, device(136, 5));
    proc.process("400", "gnome-terminal-", 1, 0);
    EXPECT_EQ(proc.probe(), (TerminalInfo{"org.gnome.Terminal", "/dev/pts/5"}));
}

TEST(HookTerminalInfo, EnvironmentComesBeforeTheProcessTree) {
    FakeProc proc;
    proc.process("self", "pelu-hook", 100, device(136, 1));
    proc.process("100", "konsole", 1, 0);
    EXPECT_EQ(proc.probe({"KITTY_WINDOW_ID=3"}),
              (TerminalInfo{"kitty", "/dev/pts/1", {.kittyWindow = "3"}}));
    EXPECT_EQ(proc.probe(), (TerminalInfo{"org.kde.konsole", "/dev/pts/1"}));
}

TEST(HookTerminalInfo, ProbeFallsBackToDescriptorLinks) {
    FakeProc proc;
    proc.process("self", "pelu-hook", 100, 0);
    proc.process("100", "claude", 1, 0);
    proc.link("self", 0, "pipe:[11]");
    proc.link("self", 1, "pipe:[12]");
    proc.link("self", 2, "/dev/null");
    proc.link("100", 0, "/dev/pts/ptmx");
    proc.link("100", 1, "/dev/pts/9");
    proc.link("100", 2, "/dev/pts/8");
    EXPECT_EQ(proc.probe(), (TerminalInfo{std::nullopt, "/dev/pts/9"}));
}

TEST(HookTerminalInfo, TrickyCommandNamesDoNotMislead) {
    FakeProc proc;
    // A name built to look like fields, and one that only resembles a terminal.
    proc.process("self", "x) S 1 1 1 34816 (", 100, 0);
    proc.process("100", "kitty) S 1", 200, 0);
    proc.process("200", "xterm", 1, device(4, 1));
    EXPECT_EQ(proc.probe(), (TerminalInfo{"xterm", "/dev/tty1"}));
}

TEST(HookTerminalInfo, ProbeEndsOnLoopsAndMissingProcesses) {
    FakeProc loop;
    loop.process("self", "pelu-hook", 100, 0);
    loop.process("100", "a", 200, 0);
    loop.process("200", "b", 100, 0);
    EXPECT_EQ(loop.probe(), TerminalInfo{});

    FakeProc gone;
    gone.process("self", "pelu-hook", 100, 0); // the parent has already exited
    EXPECT_EQ(gone.probe({"KONSOLE_VERSION=1"}), (TerminalInfo{"org.kde.konsole", std::nullopt}));

    EXPECT_EQ(TerminalInfo::probe("/nonexistent/proc", nullptr), TerminalInfo{});
}

TEST(HookTerminalInfo, RealProcessLooksSane) {
    TerminalInfo info = TerminalInfo::probe("/proc", nullptr);
    if (info.tty) {
        EXPECT_TRUE(info.tty->starts_with("/dev/")) << *info.tty;
        EXPECT_EQ(::access(info.tty->c_str(), F_OK), 0) << *info.tty;
    }
}

} // namespace
} // namespace pelu::hook
