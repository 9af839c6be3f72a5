#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Crash capture: when the process dies of SIGSEGV, SIGBUS, SIGILL, SIGFPE or SIGABRT, a handler
// writes a small record (the signal, the raw return addresses of the crashing thread and the
// process's module map) to a private file, and the signal then ends the process as it would
// have. The next start reads the record back as a report that names the modules of the stack
// by their file names only, so no folder (and no home folder) ever leaves the machine.
namespace pelu::core::CrashReporter {

// What a crash left behind.
struct Report {
    std::string signal;               // "SIGSEGV", ...; "signal N" for any other number
    std::string version;              // the version of the app that crashed, "?" when unknown
    std::vector<std::string> modules; // per stack frame, innermost first: the module's file
                                      // name, "?" when the address lies in no file
    bool operator==(const Report&) const = default;
};

// Installs the handlers for this process; the record goes to `file` (created 0600, its folder
// must exist when the crash happens). A later call only changes the file and version. Must be
// called from the main thread; the alternate signal stack set up here serves that thread.
void install(const std::filesystem::path& file, std::string_view version);

// The report in a crash record, or nullopt when the text is not one.
std::optional<Report> parseReport(std::string_view text);

// Reads and removes the record left at `file` by an earlier crash. Nullopt when there is none
// or it cannot be read as one; the file is removed in every case.
std::optional<Report> takeReport(const std::filesystem::path& file);

} // namespace pelu::core::CrashReporter
