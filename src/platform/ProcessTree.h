#pragma once

#include <string>
#include <string_view>
#include <vector>

// Processes as /proc shows them, to find which of them owns a window.
namespace pelu::platform::processes {

// `pid` and its parents, nearest first, up to but not including init; at most 64, and nothing
// for a process that is gone.
std::vector<long long> withParents(long long pid, std::string_view procRoot = "/proc");

// The processes whose controlling terminal is `tty` ("/dev/pts/4"), each followed by its
// parents, without repeats: the shell and the agent on a terminal's tty, then the terminal.
std::vector<long long> onTerminalWithParents(const std::string& tty,
                                             std::string_view procRoot = "/proc");

// The processes whose command name, as the kernel keeps it (at most 15 characters), is `comm`.
std::vector<long long> named(std::string_view comm, std::string_view procRoot = "/proc");

} // namespace pelu::platform::processes
