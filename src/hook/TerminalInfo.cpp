/*
 * Works out which terminal a process runs in, first from environment variables and then from
 * /proc. TerminalInfo::probe ties it together: the rule tables give the app, the id table gives
 * the window and pane ids, and a walk up the parent processes fills in an app or tty still
 * unknown, with the standard stream links as a last resort for the tty. App names are views of
 * constant tables and ids are views of the environment, which must outlive the result; the tty is
 * an owned string. What can't be read or doesn't parse leaves its field empty.
 */
#include "hook/TerminalInfo.h"

#include <array>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace pelu::hook {

namespace {

// A row with a value needs an exact match, so TERM_PROGRAM=tmux passes over its three rows and the
// search goes on to the later variables.
struct EnvironmentRule {
    std::string_view variable;
    std::string_view value; // empty: any non-empty value
    std::string_view app;
};

// Checked in order; the first variable that is set decides.
constexpr EnvironmentRule environmentRules[] = {
    {"TERM_PROGRAM", "vscode", "code"},
    {"TERM_PROGRAM", "ghostty", "com.mitchellh.ghostty"},
    {"TERM_PROGRAM", "WezTerm", "org.wezfurlong.wezterm"},
    {"GNOME_TERMINAL_SCREEN", "", "org.gnome.Terminal"},
    {"GNOME_TERMINAL_SERVICE", "", "org.gnome.Terminal"},
    {"KONSOLE_VERSION", "", "org.kde.konsole"},
    {"KITTY_WINDOW_ID", "", "kitty"},
    {"ALACRITTY_WINDOW_ID", "", "Alacritty"},
    {"ALACRITTY_SOCKET", "", "Alacritty"},
    {"WEZTERM_PANE", "", "org.wezfurlong.wezterm"},
    {"TILIX_ID", "", "com.gexperts.Tilix"},
    {"TERMINATOR_UUID", "", "terminator"},
    {"GHOSTTY_RESOURCES_DIR", "", "com.mitchellh.ghostty"},
    {"PTYXIS_VERSION", "", "org.gnome.Ptyxis"},
    {"XTERM_VERSION", "", "xterm"},
};

struct CommandRule {
    std::string_view comm; // as the kernel keeps it: at most 15 characters
    std::string_view app;
};

// Names are compared whole, so a program name longer than 15 characters must be entered as its
// first 15.
constexpr CommandRule commandRules[] = {
    {"gnome-terminal-", "org.gnome.Terminal"}, // gnome-terminal-server
    {"konsole", "org.kde.konsole"},
    {"kitty", "kitty"},
    {"xterm", "xterm"},
    {"alacritty", "Alacritty"},
    {"wezterm-gui", "org.wezfurlong.wezterm"},
    {"tilix", "com.gexperts.Tilix"},
    {"xfce4-terminal", "xfce4-terminal"},
    {"terminator", "terminator"},
    {"foot", "foot"},
    {"kgx", "org.gnome.Console"},
    {"ptyxis-agent", "org.gnome.Ptyxis"},
    {"ghostty", "com.mitchellh.ghostty"},
    {"mate-terminal", "mate-terminal"},
    {"lxterminal", "lxterminal"},
    {"qterminal", "qterminal"},
    {"code", "code"},
};

// Self is not counted, so a walk reads at most 17 stat files, even if the parent ids were to form
// a loop.
constexpr int maxAncestors = 16;

// The view points into the environment. The "=" must come right after the name, so looking for
// TMUX passes over "TMUX_PANE=%3". A variable set to nothing gives an empty view, not nullopt;
// callers must tell the two apart.
std::optional<std::string_view> environmentValue(const char* const* environment,
                                                 std::string_view name) {
    if (environment == nullptr) {
        return std::nullopt;
    }
    for (const char* const* entry = environment; *entry != nullptr; ++entry) {
        std::string_view text(*entry);
        if (text.size() > name.size() && text[name.size()] == '=' && text.starts_with(name)) {
            return text.substr(name.size() + 1);
        }
    }
    return std::nullopt;
}

// Takes the whole text or fails: "12x", " 12" and a number too big for long long are refused,
// while "-1" passes. After a failure `number` may still have been changed.
bool parseNumber(std::string_view text, long long& number) {
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    return !text.empty() && error == std::errc() && end == text.data() + text.size();
}

// False for empty text, which is what makes the callers refuse an empty id or a bare "/dev/pts/".
bool allOf(std::string_view text, bool (*accept)(char)) {
    for (char c : text) {
        if (!accept(c)) {
            return false;
        }
    }
    return !text.empty();
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}
bool isAlphanumeric(char c) {
    return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Reads a small file into `buffer` with one read, which gets all of a /proc stat file; the
// view is empty when it could not be read.
std::string_view readSmallFile(const std::string& path, char* buffer, std::size_t size) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return {};
    }
    ssize_t got;
    do {
        got = ::read(fd, buffer, size);
    } while (got < 0 && errno == EINTR);
    ::close(fd);
    // The view lasts until the buffer is next written. A file longer than `size` is cut without
    // notice, which does no harm to a stat line, as its first seven fields are all that is parsed.
    return got > 0 ? std::string_view(buffer, static_cast<std::size_t>(got)) : std::string_view();
}

// "<root>/<pid>/" with "self" for pid 0.
void setProcessFolder(std::string& path, std::string_view procRoot, long long pid) {
    path.assign(procRoot);
    path.push_back('/');
    if (pid == 0) {
        path.append("self");
    } else {
        // The longest long long takes 20 characters with its sign, so the conversion can't run out
        // of room.
        char digits[24];
        auto [end, error] = std::to_chars(digits, digits + sizeof digits, pid);
        (void)error;
        path.append(digits, end);
    }
    path.push_back('/');
}

constexpr std::size_t maxIdValueBytes = 1024;
// As many digits as the largest unsigned 64-bit number has. The length alone is checked, so twenty
// nines pass although they don't fit in 64 bits.
constexpr std::size_t maxDecimalDigits = 20;

// Printable as a header value keeps it: no control characters, nothing blank at either end.
bool isPrintableValue(std::string_view value) {
    if (value.empty() || value.size() > maxIdValueBytes || value.front() == ' ' ||
        value.back() == ' ') {
        return false;
    }
    for (char c : value) {
        // Where char is signed, the bytes of a UTF-8 character are negative and would count as
        // control characters without this cast.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f) {
            return false;
        }
    }
    return true;
}

} // namespace

// A new id needs a member in TerminalIds, a row here and the new array length both here and in the
// header.
const TerminalIdField terminalIdFields[7] = {
    {"WINDOWID", "x-pelu-window", isDecimalId, &TerminalIds::window},
    {"TMUX", "x-pelu-tmux", isTmuxValue, &TerminalIds::tmux},
    {"TMUX_PANE", "x-pelu-tmux-pane", isTmuxPane, &TerminalIds::tmuxPane},
    {"KITTY_WINDOW_ID", "x-pelu-kitty-window", isDecimalId, &TerminalIds::kittyWindow},
    {"KITTY_LISTEN_ON", "x-pelu-kitty-listen-on", isKittyAddress, &TerminalIds::kittyListenOn},
    {"WEZTERM_PANE", "x-pelu-wezterm-pane", isDecimalId, &TerminalIds::weztermPane},
    {"WEZTERM_UNIX_SOCKET", "x-pelu-wezterm-socket", isAbsolutePath, &TerminalIds::weztermSocket},
};

bool isDecimalId(std::string_view value) {
    return value.size() <= maxDecimalDigits && allOf(value, isDigit);
}

bool isAbsolutePath(std::string_view value) {
    return value.starts_with('/') && isPrintableValue(value);
}

// Searches from the right because the path may hold commas itself: "/tmp/a,b/default,4021,0" gives
// "/tmp/a,b/default". Empty when there are fewer than two commas or nothing stands before the
// pair.
std::string_view tmuxSocket(std::string_view tmuxValue) {
    const std::size_t sessionComma = tmuxValue.rfind(',');
    if (sessionComma == std::string_view::npos || sessionComma == 0) {
        return {};
    }
    const std::size_t pidComma = tmuxValue.rfind(',', sessionComma - 1);
    return pidComma == std::string_view::npos ? std::string_view() : tmuxValue.substr(0, pidComma);
}

bool isTmuxValue(std::string_view value) {
    const std::string_view socket = tmuxSocket(value);
    if (socket.empty()) {
        return false;
    }
    // Exactly one comma is left in this part, since the socket ends at the last but one, so the
    // find below succeeds.
    const std::string_view numbers = value.substr(socket.size() + 1);
    const std::size_t comma = numbers.find(',');
    return isAbsolutePath(socket) && isDecimalId(numbers.substr(0, comma)) &&
           isDecimalId(numbers.substr(comma + 1));
}

bool isTmuxPane(std::string_view value) {
    return value.starts_with('%') && isDecimalId(value.substr(1));
}

bool isKittyAddress(std::string_view value) {
    const bool known = (value.starts_with("unix:") && value.size() > 5) ||
                       (value.starts_with("tcp:") && value.size() > 4);
    return known && isPrintableValue(value);
}

TerminalIds TerminalIds::fromEnvironment(const char* const* environment) {
    TerminalIds ids;
    for (const TerminalIdField& field : terminalIdFields) {
        std::optional<std::string_view> value = environmentValue(environment, field.variable);
        // A variable with the wrong shape is treated as if it were not set.
        if (value && field.hasShape(*value)) {
            ids.*field.member = value;
        }
    }
    return ids;
}

// For "812 (a) b) S 640 812 812 34819 0" the name is "a) b", ppid is 640 and ttyNr is 34819.
std::optional<ProcStat> parseProcStat(std::string_view line) {
    std::size_t open = line.find('(');
    std::size_t close = line.rfind(')');
    if (open == std::string_view::npos || close == std::string_view::npos || close < open) {
        return std::nullopt;
    }
    ProcStat stat{.comm = line.substr(open + 1, close - open - 1)};

    // After the name: state, ppid, pgrp, session, tty_nr.
    std::string_view rest = line.substr(close + 1);
    std::array<std::string_view, 5> fields;
    for (std::string_view& field : fields) {
        if (!rest.starts_with(' ')) {
            return std::nullopt;
        }
        rest.remove_prefix(1);
        // A line cut short leaves `rest` empty, so the next round finds no space and gives up. Two
        // spaces in a row give an empty field, which is refused below.
        std::size_t end = rest.find_first_of(" \n");
        field = rest.substr(0, end);
        rest.remove_prefix(field.size());
    }
    long long pgrp = 0;
    long long session = 0;
    // The group and session are parsed just to check that the line is well formed.
    if (fields[0].empty() || !parseNumber(fields[1], stat.ppid) || !parseNumber(fields[2], pgrp) ||
        !parseNumber(fields[3], session) || !parseNumber(fields[4], stat.ttyNr)) {
        return std::nullopt;
    }
    return stat;
}

std::optional<std::string> ttyPathForDevice(long long ttyNr) {
    // The kernel prints the device number as a signed int in its 32-bit encoding: minor bits
    // 0-7 and 20-31, major bits 8-19.
    auto device = static_cast<std::uint32_t>(static_cast<unsigned long long>(ttyNr));
    std::uint32_t major = (device >> 8) & 0xfff;
    // The shift by 12 brings bits 20-31 down to 8-19: device 0x10882c has major 136 and minor
    // 0x12c, which is /dev/pts/300.
    std::uint32_t minor = (device & 0xff) | ((device >> 12) & 0xfff00);
    char digits[16];
    // Each major after 136 continues the numbering by 256: 34819 is major 136, minor 3, so
    // /dev/pts/3, and major 137 with minor 44 is /dev/pts/300.
    if (major >= 136 && major <= 143) {
        auto [end, error] =
            std::to_chars(digits, digits + sizeof digits, (major - 136) * 256 + minor);
        (void)error;
        return "/dev/pts/" + std::string(digits, end);
    }
    // From minor 64 on, major 4 holds serial lines, which have other names.
    if (major == 4 && minor < 64) {
        auto [end, error] = std::to_chars(digits, digits + sizeof digits, minor);
        (void)error;
        return "/dev/tty" + std::string(digits, end);
    }
    return std::nullopt;
}

std::optional<std::string> ttyPathForLink(std::string_view target) {
    constexpr std::string_view pts = "/dev/pts/";
    constexpr std::string_view tty = "/dev/tty";
    if (target.starts_with(pts) && allOf(target.substr(pts.size()), isDigit)) {
        return std::string(target);
    }
    // Letters are allowed, so "/dev/ttyS0" passes here though ttyPathForDevice gives no path for
    // it. A further slash or a " (deleted)" ending is refused.
    if (target.starts_with(tty) && allOf(target.substr(tty.size()), isAlphanumeric)) {
        return std::string(target);
    }
    return std::nullopt;
}

std::optional<std::string_view> appForEnvironment(const char* const* environment) {
    for (const EnvironmentRule& rule : environmentRules) {
        std::optional<std::string_view> value = environmentValue(environment, rule.variable);
        // Table order settles conflicts: with TERM_PROGRAM=vscode and an inherited KONSOLE_VERSION
        // the answer is "code".
        if (value && !value->empty() && (rule.value.empty() || *value == rule.value)) {
            return rule.app;
        }
    }
    return std::nullopt;
}

std::optional<std::string_view> appForCommand(std::string_view comm) {
    for (const CommandRule& rule : commandRules) {
        if (comm == rule.comm) {
            return rule.app;
        }
    }
    return std::nullopt;
}

TerminalInfo TerminalInfo::probe(std::string_view procRoot, const char* const* environment) {
    TerminalInfo info;
    info.app = appForEnvironment(environment);
    info.ids = TerminalIds::fromEnvironment(environment);

    std::string path;
    path.reserve(procRoot.size() + 40);
    char buffer[1024];

    // Processes looked at, self (0) first.
    std::array<long long, maxAncestors + 1> visited{};
    int visitedCount = 0;
    long long pid = 0;
    // The app and the tty may come from different processes: a shell often gives the tty and its
    // parent, the terminal, the app. For each, the process nearest to self wins.
    while (visitedCount < static_cast<int>(visited.size()) && !(info.app && info.tty)) {
        setProcessFolder(path, procRoot, pid);
        path.append("stat");
        std::optional<ProcStat> stat = parseProcStat(readSmallFile(path, buffer, sizeof buffer));
        // Ends the walk but not the probe: the processes recorded so far still have their links
        // tried.
        if (!stat) {
            break;
        }
        visited[visitedCount++] = pid;
        if (!info.tty) {
            info.tty = ttyPathForDevice(stat->ttyNr);
        }
        if (!info.app) {
            info.app = appForCommand(stat->comm);
        }
        // Must stop at 0, because pid 0 stands for self in setProcessFolder and the walk would
        // start over.
        if (stat->ppid <= 1 || stat->ppid == pid) {
            break;
        }
        pid = stat->ppid;
    }

    // Helps when a process has no controlling terminal but still has a standard stream open on
    // one.
    for (int i = 0; i < visitedCount && !info.tty; ++i) {
        for (char fd = '0'; fd <= '2' && !info.tty; ++fd) {
            setProcessFolder(path, procRoot, visited[i]);
            path.append("fd/");
            path.push_back(fd);
            ssize_t length = ::readlink(path.c_str(), buffer, sizeof buffer);
            // readlink cuts a long target silently and adds no null byte, so a result that fills
            // the buffer may be incomplete and is dropped.
            if (length > 0 && static_cast<std::size_t>(length) < sizeof buffer) {
                info.tty =
                    ttyPathForLink(std::string_view(buffer, static_cast<std::size_t>(length)));
            }
        }
    }
    return info;
}

} // namespace pelu::hook
