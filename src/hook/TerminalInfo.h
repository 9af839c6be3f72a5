#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pelu::hook {

// The fields of a /proc/<pid>/stat line that the terminal probe reads.
struct ProcStat {
    std::string_view comm; // points into the line
    long long ppid = 0;
    long long ttyNr = 0;

    bool operator==(const ProcStat&) const = default;
};

// Reads "pid (comm) state ppid pgrp session tty_nr ...". The command name may hold spaces and
// ')' itself, so the fields are counted from the last ')'. Nothing when the line is cut short or
// a field is not a number.
std::optional<ProcStat> parseProcStat(std::string_view line);

// The device path of a tty_nr value: a Unix98 pseudo-terminal (majors 136 to 143) or a virtual
// console (major 4, minors below 64). Nothing for 0 and every other device.
std::optional<std::string> ttyPathForDevice(long long ttyNr);

// The target of a /proc/<pid>/fd link when it names a terminal device ("/dev/pts/<n>" or
// "/dev/tty<name>"); nothing for anything else.
std::optional<std::string> ttyPathForLink(std::string_view target);

// The terminal application's desktop-file id from variables that terminals set for their shells.
std::optional<std::string_view> appForEnvironment(const char* const* environment);

// The terminal application's desktop-file id from a process's command name as /proc shows it.
std::optional<std::string_view> appForCommand(std::string_view comm);

// What names the terminal's window and the pane the agent runs in, from the variables X
// terminals, tmux, kitty and WezTerm set for their shells. Each value points into the
// environment; one without its shape is left out.
struct TerminalIds {
    std::optional<std::string_view> window;        // WINDOWID: an X window, digits
    std::optional<std::string_view> tmux;          // TMUX: "<socket path>,<server pid>,<session>"
    std::optional<std::string_view> tmuxPane;      // TMUX_PANE: "%" and digits
    std::optional<std::string_view> kittyWindow;   // KITTY_WINDOW_ID: digits
    std::optional<std::string_view> kittyListenOn; // KITTY_LISTEN_ON: "unix:…" or "tcp:…"
    std::optional<std::string_view> weztermPane;   // WEZTERM_PANE: digits
    std::optional<std::string_view> weztermSocket; // WEZTERM_UNIX_SOCKET: an absolute path

    static TerminalIds fromEnvironment(const char* const* environment);

    bool operator==(const TerminalIds&) const = default;
};

// One of those values: the variable it comes from, the request header that carries it to the
// app, and the shape both ends hold it to.
struct TerminalIdField {
    std::string_view variable;
    std::string_view header;
    bool (*hasShape)(std::string_view value);
    std::optional<std::string_view> TerminalIds::*member;
};

// Every field of TerminalIds, in the order the headers are sent.
extern const TerminalIdField terminalIdFields[7];

// The shapes. Paths and addresses are at most 1,024 bytes of printable characters (UTF-8
// allowed), with nothing blank at either end, as a header carries them unchanged.
bool isDecimalId(std::string_view value);    // 1 to 20 digits
bool isTmuxValue(std::string_view value);    // absolute path, ",", digits, ",", digits
bool isTmuxPane(std::string_view value);     // "%" and 1 to 20 digits
bool isKittyAddress(std::string_view value); // "unix:" or "tcp:" and more
bool isAbsolutePath(std::string_view value);

// The socket path of a TMUX value of the right shape: all before the last two commas.
std::string_view tmuxSocket(std::string_view tmuxValue);

// The terminal this process runs in, as far as it can be found out.
struct TerminalInfo {
    std::optional<std::string_view> app; // always one of our own ids
    std::optional<std::string> tty;      // "/dev/pts/3", "/dev/tty2"
    TerminalIds ids;

    // The ids come from the environment. The app too when a variable names it; otherwise it
    // and the tty come from walking up from "<procRoot>/self" through at most 16 ancestors,
    // reading each one's stat for the controlling terminal and the command name. When no stat
    // names a terminal, the standard input, output and error links of the same processes are
    // tried.
    static TerminalInfo probe(std::string_view procRoot, const char* const* environment);

    bool operator==(const TerminalInfo&) const = default;
};

} // namespace pelu::hook
