#include "core/CrashReporter.h"

#include "bridge/SupportFolder.h"
#include "bridge/Text.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdint>
#include <execinfo.h>
#include <fcntl.h>
#include <iterator>
#include <unistd.h>

namespace pelu::core::CrashReporter {

namespace {

// The record a crash leaves, line by line:
//   pelu-crash 1
//   version <the app's version>
//   signal <number>
//   frame <hexadecimal return address>      (one line per frame, innermost first)
//   maps
//   <the process's /proc/self/maps, as it was at the crash>
constexpr std::string_view magicLine = "pelu-crash 1";
constexpr int maxFrames = 64;
constexpr std::size_t maxRecordSize = 8 * 1024 * 1024;

constexpr std::array<int, 5> handledSignals{SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

// Everything the handler reads is prepared at install time: it may only use calls that are safe
// in a signal handler, so it formats nothing with the library and allocates nothing.
char recordPath[4096];
char recordHeader[128];
std::atomic<bool> crashing{false};
alignas(16) char alternateStack[64 * 1024];

std::size_t length(const char* text) {
    std::size_t n = 0;
    while (text[n] != '\0') {
        ++n;
    }
    return n;
}

void writeAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n > 0) {
            data += n;
            size -= static_cast<std::size_t>(n);
        } else if (n < 0 && errno != EINTR) {
            return;
        }
    }
}

void writeText(int fd, const char* text) {
    writeAll(fd, text, length(text));
}

void writeDecimal(int fd, unsigned value) {
    char digits[16];
    std::size_t n = sizeof digits;
    do {
        digits[--n] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value > 0 && n > 0);
    writeAll(fd, digits + n, sizeof digits - n);
}

void writeHex(int fd, std::uintptr_t value) {
    static constexpr char hexDigits[] = "0123456789abcdef";
    char digits[2 * sizeof value];
    std::size_t n = sizeof digits;
    do {
        digits[--n] = hexDigits[value & 0xF];
        value >>= 4;
    } while (value > 0 && n > 0);
    writeAll(fd, digits + n, sizeof digits - n);
}

void copyFile(int out, const char* path) {
    const int in = ::open(path, O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        return;
    }
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n > 0) {
            writeAll(out, buffer, static_cast<std::size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            break;
        }
    }
    ::close(in);
}

void writeRecord(int signal) {
    const int fd = ::open(recordPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW,
                          S_IRUSR | S_IWUSR);
    if (fd < 0) {
        return;
    }
    writeText(fd, recordHeader);
    writeText(fd, "signal ");
    writeDecimal(fd, static_cast<unsigned>(signal));
    writeText(fd, "\n");
    void* frames[maxFrames];
    const int count = ::backtrace(frames, maxFrames);
    for (int i = 0; i < count; ++i) {
        writeText(fd, "frame ");
        writeHex(fd, reinterpret_cast<std::uintptr_t>(frames[i]));
        writeText(fd, "\n");
    }
    writeText(fd, "maps\n");
    copyFile(fd, "/proc/self/maps");
    ::close(fd);
}

void handleCrash(int signal, siginfo_t*, void*) {
    const int savedErrno = errno;
    // Only the first crashing thread writes; the record must not be written twice at once.
    if (!crashing.exchange(true) && recordPath[0] != '\0') {
        writeRecord(signal);
    }
    errno = savedErrno;
    // The handler was reset to the default action on entry (SA_RESETHAND). The signal raised
    // again stays blocked until this returns, and then ends the process as it would have.
    ::raise(signal);
}

// Copies the text into a fixed buffer; false (and an empty buffer) when it does not fit.
template <std::size_t N> bool copyInto(char (&buffer)[N], std::string_view text) {
    if (text.size() >= N) {
        buffer[0] = '\0';
        return false;
    }
    std::copy(text.begin(), text.end(), buffer);
    buffer[text.size()] = '\0';
    return true;
}

// The version as one short line of printable characters.
std::string versionLine(std::string_view version) {
    std::string clean;
    for (const char c : version.substr(0, 64)) {
        clean += (c >= 0x20 && c < 0x7F) ? c : '?';
    }
    return clean.empty() ? "?" : clean;
}

std::string signalName(int number) {
    switch (number) {
    case SIGSEGV:
        return "SIGSEGV";
    case SIGBUS:
        return "SIGBUS";
    case SIGILL:
        return "SIGILL";
    case SIGFPE:
        return "SIGFPE";
    case SIGABRT:
        return "SIGABRT";
    default:
        return "signal " + std::to_string(number);
    }
}

bool startsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

std::optional<std::uintptr_t> hexNumber(std::string_view text) {
    std::uintptr_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) {
        return std::nullopt;
    }
    return value;
}

// The next field of a /proc/self/maps line, skipping the spaces before it.
std::string_view nextField(std::string_view& line) {
    const std::size_t start = line.find_first_not_of(' ');
    if (start == std::string_view::npos) {
        line = {};
        return {};
    }
    line.remove_prefix(start);
    const std::size_t end = std::min(line.find(' '), line.size());
    const std::string_view field = line.substr(0, end);
    line.remove_prefix(end);
    return field;
}

struct Mapping {
    std::uintptr_t start = 0, end = 0;
    std::string module;
};

// The file name of a mapped path, never the folders above it.
std::string moduleName(std::string_view path) {
    constexpr std::string_view deleted = " (deleted)";
    if (path.size() >= deleted.size() && path.substr(path.size() - deleted.size()) == deleted) {
        path.remove_suffix(deleted.size());
    }
    if (path.empty()) {
        return "?";
    }
    if (path.front() == '[' && path.back() == ']' && path.find('/') == std::string_view::npos) {
        return std::string(path); // "[vdso]", "[stack]", ...
    }
    const std::string name = bridge::lastPathComponent(path);
    return name.empty() || name == "/" ? "?" : name;
}

std::optional<Mapping> parseMapping(std::string_view line) {
    const std::string_view range = nextField(line);
    const std::size_t dash = range.find('-');
    if (dash == std::string_view::npos) {
        return std::nullopt;
    }
    const auto start = hexNumber(range.substr(0, dash));
    const auto end = hexNumber(range.substr(dash + 1));
    if (!start || !end || *start >= *end) {
        return std::nullopt;
    }
    for (int field = 0; field < 4; ++field) { // permissions, offset, device, inode
        nextField(line);
    }
    const std::size_t pathStart = line.find_first_not_of(' ');
    const std::string_view path =
        pathStart == std::string_view::npos ? std::string_view() : line.substr(pathStart);
    return Mapping{*start, *end, moduleName(path)};
}

} // namespace

void install(const std::filesystem::path& file, std::string_view version) {
    copyInto(recordPath, file.native());
    copyInto(recordHeader, std::string(magicLine) + "\nversion " + versionLine(version) + "\n");

    static bool installed = false;
    if (installed) {
        return;
    }
    installed = true;

    // The first backtrace loads the unwinder, which must not happen inside the handler.
    void* warmUp[2];
    ::backtrace(warmUp, 2);

    // A stack overflow leaves no room on the stack itself; keep an alternate stack unless one
    // is already in place.
    stack_t current{};
    if (::sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE)) {
        stack_t stack{};
        stack.ss_sp = alternateStack;
        stack.ss_size = sizeof alternateStack;
        ::sigaltstack(&stack, nullptr);
    }

    struct sigaction action {};
    action.sa_sigaction = handleCrash;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (const int signal : handledSignals) {
        ::sigaction(signal, &action, nullptr);
    }
}

std::optional<Report> parseReport(std::string_view text) {
    std::optional<int> signal;
    Report report{.signal = {}, .version = "?", .modules = {}};
    std::vector<std::uintptr_t> frames;
    std::vector<Mapping> mappings;

    bool first = true, inMaps = false;
    while (!text.empty()) {
        const std::size_t newline = std::min(text.find('\n'), text.size());
        const std::string_view line = text.substr(0, newline);
        text.remove_prefix(std::min(newline + 1, text.size()));
        if (first) {
            if (line != magicLine) {
                return std::nullopt;
            }
            first = false;
        } else if (inMaps) {
            if (auto mapping = parseMapping(line)) {
                mappings.push_back(std::move(*mapping));
            }
        } else if (line == "maps") {
            inMaps = true;
        } else if (startsWith(line, "version ")) {
            report.version = versionLine(line.substr(8));
        } else if (startsWith(line, "signal ")) {
            const std::string_view digits = line.substr(7);
            int number = 0;
            const auto [end, error] =
                std::from_chars(digits.data(), digits.data() + digits.size(), number);
            if (error == std::errc() && end == digits.data() + digits.size() && number > 0) {
                signal = number;
            }
        } else if (startsWith(line, "frame ")) {
            if (auto address = hexNumber(line.substr(6));
                address && frames.size() < static_cast<std::size_t>(maxFrames)) {
                frames.push_back(*address);
            }
        }
    }
    if (first || !signal) {
        return std::nullopt;
    }
    report.signal = signalName(*signal);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        // A return address points just after its call; the call itself is one byte earlier.
        const std::uintptr_t address = i > 0 && frames[i] > 0 ? frames[i] - 1 : frames[i];
        std::string module = "?";
        for (const Mapping& mapping : mappings) {
            if (address >= mapping.start && address < mapping.end) {
                module = mapping.module;
                break;
            }
        }
        report.modules.push_back(std::move(module));
    }
    return report;
}

std::optional<Report> takeReport(const std::filesystem::path& file) {
    const pelu::Expected<std::string, std::error_code> text =
        bridge::SupportFolder::readFile(file, maxRecordSize);
    if (!text && text.error() == std::errc::no_such_file_or_directory) {
        return std::nullopt;
    }
    // Whatever stands there goes, read or not: the next crash writes its record afresh.
    std::error_code ignored;
    std::filesystem::remove(file, ignored);
    return text ? parseReport(*text) : std::nullopt;
}

} // namespace pelu::core::CrashReporter
