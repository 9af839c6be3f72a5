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

// The terminal this process runs in, as far as it can be found out.
struct TerminalInfo {
    std::optional<std::string_view> app; // always one of our own ids
    std::optional<std::string> tty;      // "/dev/pts/3", "/dev/tty2"

    // Looks at the environment first for the app, then walks up from "<procRoot>/self" through
    // at most 16 ancestors, reading each one's stat for the controlling terminal and the command
    // name. When no stat names a terminal, the standard input, output and error links of the
    // same processes are tried.
    static TerminalInfo probe(std::string_view procRoot, const char* const* environment);

    bool operator==(const TerminalInfo&) const = default;
};

} // namespace pelu::hook
