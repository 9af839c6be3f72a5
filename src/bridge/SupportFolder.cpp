#include "bridge/SupportFolder.h"

#include "bridge/Calendar.h"
#include "bridge/Text.h"
#include "hook/HookRequest.h"

#include <QLocale>
#include <QTimeZone>
#include <QUuid>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <pwd.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace pelu::bridge::SupportFolder {

namespace fs = std::filesystem;

namespace {

std::error_code lastError() {
    return {errno, std::generic_category()};
}

// A temporary file that could not be created or filled.
std::error_code fileWriteError() {
    return std::make_error_code(std::errc::io_error);
}

fs::path homeDirectory() {
    if (const char* home = std::getenv("HOME"); home && *home) {
        return home;
    }
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_dir) {
        return found->pw_dir;
    }
    return {};
}

bool writeAll(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n > 0) {
            data.remove_prefix(static_cast<std::size_t>(n));
        } else if (n < 0 && errno != EINTR) {
            return false;
        }
    }
    return true;
}

// Creates the file, never replacing one, with `mode` from the start, fills it and makes it
// durable; a file that can't be filled is removed again.
std::error_code createFilled(const fs::path& path, std::string_view data, mode_t mode) {
    const int fd = ::open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, mode);
    if (fd < 0) {
        return lastError();
    }
    // The umask may have taken bits away from `mode`.
    bool written = ::fchmod(fd, mode) == 0 && writeAll(fd, data) && ::fsync(fd) == 0;
    std::error_code error = written ? std::error_code() : lastError();
    if (::close(fd) != 0 && written) {
        written = false;
        error = lastError();
    }
    if (!written) {
        ::unlink(path.c_str());
        return error ? error : fileWriteError();
    }
    return {};
}

// Whether the file system can't rename with renameat2's flags.
bool cannotRenameWithFlags(int error) {
    return error == EINVAL || error == ENOSYS || error == ENOTSUP;
}

// Moves the temporary file over the target only while the target is the version stamped
// `expected`. A check and a rename are two steps, and a writer may come in between: so the new
// file takes the target's place in an exchange, the file that comes out is looked at, and a
// version someone wrote in the meantime goes straight back. Where the file system can't
// exchange, the check is made just before a plain rename. On failure, the temporary file is
// gone.
std::error_code replaceIfUnchanged(const fs::path& temporary, const fs::path& target,
                                   const FileStamp& expected) {
    const auto failed = [&](std::error_code error) {
        ::unlink(temporary.c_str());
        return error;
    };
    const std::error_code changed = std::make_error_code(std::errc::operation_canceled);
    const pelu::Expected<FileStamp, std::error_code> before = stampOf(target);
    if (!before || *before != expected) {
        return failed(before ? changed : before.error());
    }
    const unsigned flags = expected.exists ? RENAME_EXCHANGE : RENAME_NOREPLACE;
    const pelu::Expected<FileStamp, std::error_code> ours = stampOf(temporary);
    if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, target.c_str(), flags) == 0) {
        if (!expected.exists) {
            return {};
        }
        const pelu::Expected<FileStamp, std::error_code> displaced = stampOf(temporary);
        if (displaced && *displaced == expected) {
            ::unlink(temporary.c_str());
            return {};
        }
        // Theirs goes back over ours, unless someone has replaced ours already.
        const pelu::Expected<FileStamp, std::error_code> now = stampOf(target);
        if (ours && now && now->device == ours->device && now->inode == ours->inode &&
            ::rename(temporary.c_str(), target.c_str()) == 0) {
            return changed;
        }
        return failed(changed);
    }
    if (errno == EEXIST || errno == ENOENT) {
        return failed(changed);
    }
    if (!cannotRenameWithFlags(errno)) {
        return failed(lastError());
    }
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
        return failed(lastError());
    }
    return {};
}

// Writes the data to a temporary file beside the target that has `mode` from the start, makes
// it durable and renames it over the target, so the target is either the old file or the
// whole new one with its final mode. On failure the temporary file is removed. `beforeRename`
// tells whether the failure came before the rename was tried. With `expected`, the rename is
// made only while the target still has that stamp.
std::error_code writeThroughTemporary(std::string_view data, const fs::path& target, mode_t mode,
                                      bool& beforeRename, const FileStamp* expected = nullptr) {
    beforeRename = true;
    // ".name.UUID"; built step by step, as GCC 12 warns falsely about "." + string.
    std::string name = ".";
    name += target.filename().string();
    name += '.';
    name += QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
    const fs::path temporary = target.parent_path() / name;

    if (std::error_code error = createFilled(temporary, data, mode)) {
        return error;
    }
    beforeRename = false;
    if (expected) {
        return replaceIfUnchanged(temporary, target, *expected);
    }
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
        const std::error_code error = lastError();
        ::unlink(temporary.c_str());
        return error;
    }
    return {};
}

// The same, with a temporary file that cannot be created or filled reported as the file-write
// error.
std::error_code writeAtomicallyOrFileWriteError(std::string_view data, const fs::path& target,
                                                mode_t mode) {
    bool beforeRename = true;
    const std::error_code error = writeThroughTemporary(data, target, mode, beforeRename);
    return error && beforeRename ? fileWriteError() : error;
}

bool fillRandom(unsigned char* bytes, std::size_t size) {
    std::size_t filled = 0;
    while (filled < size) {
        const ssize_t n = ::getrandom(bytes + filled, size - filled, 0);
        if (n > 0) {
            filled += static_cast<std::size_t>(n);
        } else if (n < 0 && errno != EINTR) {
            return false;
        }
    }
    return true;
}

// Unicode code points in valid UTF-8: every byte that does not continue a sequence.
std::size_t codePointCount(std::string_view text) {
    std::size_t count = 0;
    for (const char c : text) {
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
            ++count;
        }
    }
    return count;
}

constexpr std::size_t minimumTokenLength = 32;
constexpr std::size_t randomTokenBytes = 32;
// As many links as the system itself follows before it gives up.
constexpr int maxLinkHops = 40;

// The stored token as the hook server will hear it from the hook program: the hook sends what
// its reading of the file leaves, and the server reads a header value without the spaces
// around it. Nothing when the hook would send nothing, or the text is not UTF-8.
std::optional<std::string> tokenAsHeard(std::string_view stored) {
    if (!isValidUTF8(stored)) {
        return std::nullopt;
    }
    const std::optional<std::string_view> sent = hook::tokenFromFile(stored);
    if (!sent) {
        return std::nullopt;
    }
    return std::string(trimHorizontalSpace(*sent));
}

class ReadErrorCategory : public std::error_category {
public:
    const char* name() const noexcept override { return "pelu.read"; }
    std::string message(int) const override { return "Not a regular file"; }
};

} // namespace

fs::path directory() {
    return homeDirectory() / ".pelu";
}

fs::path file(std::string_view name) {
    return directory() / fs::path(name);
}

fs::path tokenFile() {
    return file("token");
}
fs::path authHeaderFile() {
    return file("auth-header");
}
fs::path socketFile() {
    return file("pelu.sock");
}
fs::path hookBinaryFile() {
    return file("bin/pelu-hook");
}
fs::path statuslinePreviousFile() {
    return file("statusline-previous.json");
}
fs::path memoryFile() {
    return file("memory.json");
}

std::error_code makePrivateFolder(const fs::path& folder) {
    std::error_code error;
    fs::create_directories(folder.parent_path(), error);
    if (error) {
        return error;
    }
    if (::mkdir(folder.c_str(), 0700) != 0) {
        if (errno != EEXIST) {
            return lastError();
        }
        if (!fs::is_directory(folder, error)) {
            return error ? error : std::make_error_code(std::errc::not_a_directory);
        }
    }
    // The umask may have taken bits from a new folder, and an old one may be open to others.
    if (::chmod(folder.c_str(), 0700) != 0) {
        return lastError();
    }
    return {};
}

std::error_code securePermissions() {
    if (std::error_code error = makePrivateFolder(directory())) {
        return error;
    }
    // A secret whose mode cannot be set keeps it; the others are still handled.
    for (const fs::path& secret : {tokenFile(), authHeaderFile(), memoryFile()}) {
        struct stat info {};
        if (::stat(secret.c_str(), &info) == 0) {
            ::chmod(secret.c_str(), 0600);
        }
    }
    return {};
}

std::error_code writePrivately(std::string_view data, const fs::path& target) {
    if (std::error_code error = writeAtomicallyOrFileWriteError(data, target, 0600)) {
        return error;
    }
    if (::chmod(target.c_str(), 0600) != 0) {
        return lastError();
    }
    return {};
}

fs::path bundledHookBinary() {
    std::error_code error;
    const fs::path executable = fs::read_symlink("/proc/self/exe", error);
    if (error || executable.empty()) {
        return {};
    }
    return executable.parent_path() / "pelu-hook";
}

void installHookBinary() {
    const fs::path resource = bundledHookBinary();
    if (!resource.empty()) {
        installHookBinary(resource);
    }
}

void installHookBinary(const fs::path& resource) {
    const pelu::Expected<std::string, std::error_code> bytes = readFile(resource);
    if (!bytes) {
        return;
    }
    const fs::path target = hookBinaryFile();
    const pelu::Expected<std::string, std::error_code> installed = readFile(target);
    if (installed && *installed == *bytes) {
        return;
    }
    securePermissions();
    std::error_code ignored;
    fs::create_directories(target.parent_path(), ignored);
    writeAtomicallyOrFileWriteError(*bytes, target, 0755);
}

std::error_code writeAtomically(std::string_view data, const fs::path& target, unsigned mode) {
    bool beforeRename = true;
    return writeThroughTemporary(data, target, static_cast<mode_t>(mode & 07777), beforeRename);
}

pelu::Expected<FileStamp, std::error_code> stampOf(const fs::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) {
            return FileStamp();
        }
        return lastError();
    }
    return FileStamp{true,
                     static_cast<std::uint64_t>(info.st_dev),
                     static_cast<std::uint64_t>(info.st_ino),
                     static_cast<std::int64_t>(info.st_size),
                     static_cast<std::int64_t>(info.st_mtim.tv_sec),
                     static_cast<std::int64_t>(info.st_mtim.tv_nsec)};
}

std::error_code writeAtomicallyIfUnchanged(std::string_view data, const fs::path& target,
                                           unsigned mode, const FileStamp& expected) {
    bool beforeRename = true;
    return writeThroughTemporary(data, target, static_cast<mode_t>(mode & 07777), beforeRename,
                                 &expected);
}

std::error_code writeExclusively(std::string_view data, const fs::path& target, unsigned mode) {
    return createFilled(target, data, static_cast<mode_t>(mode & 07777));
}

pelu::Expected<std::string, std::error_code> loadOrCreateToken() {
    if (std::error_code error = securePermissions()) {
        return error;
    }
    std::string token;
    if (const pelu::Expected<std::string, std::error_code> stored =
            readFile(tokenFile(), hook::maxTokenFileBytes)) {
        std::optional<std::string> heard = tokenAsHeard(*stored);
        if (heard && codePointCount(*heard) >= minimumTokenLength) {
            token = std::move(*heard);
        }
    }
    if (token.empty()) {
        unsigned char bytes[randomTokenBytes];
        if (!fillRandom(bytes, sizeof bytes)) {
            return fileWriteError();
        }
        static constexpr char digits[] = "0123456789abcdef";
        token.reserve(2 * sizeof bytes);
        for (const unsigned char byte : bytes) {
            token += digits[byte >> 4];
            token += digits[byte & 0x0F];
        }
        if (std::error_code error = writePrivately(token, tokenFile())) {
            return error;
        }
    }
    if (std::error_code error = writePrivately("X-Pelu-Token: " + token + "\n", authHeaderFile())) {
        return error;
    }
    return token;
}

std::error_code notARegularFile() {
    static const ReadErrorCategory category;
    return {1, category};
}

pelu::Expected<std::string, std::error_code> readFile(const fs::path& path, std::size_t limit) {
    // Without O_NONBLOCK, opening a FIFO waits for a writer.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        return std::error_code(errno, std::system_category());
    }
    struct stat info {};
    std::error_code error;
    if (::fstat(fd, &info) != 0) {
        error = std::error_code(errno, std::system_category());
    } else if (S_ISDIR(info.st_mode)) {
        error = std::make_error_code(std::errc::is_a_directory);
    } else if (!S_ISREG(info.st_mode)) {
        error = notARegularFile();
    } else if (static_cast<std::uintmax_t>(info.st_size) > limit) {
        error = std::make_error_code(std::errc::file_too_large);
    }
    std::string content;
    if (!error) {
        content.reserve(static_cast<std::size_t>(info.st_size));
    }
    char buffer[65536];
    while (!error) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            // The file may have grown since it was measured.
            if (static_cast<std::size_t>(n) > limit - content.size()) {
                error = std::make_error_code(std::errc::file_too_large);
            } else {
                content.append(buffer, static_cast<std::size_t>(n));
            }
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            error = std::error_code(errno, std::system_category());
        }
    }
    ::close(fd);
    if (error) {
        return error;
    }
    return content;
}

pelu::Expected<fs::path, std::error_code> followingLinks(fs::path path) {
    for (int hop = 0; hop <= maxLinkHops; ++hop) {
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
            return path;
        }
        std::error_code error;
        const fs::path link = fs::read_symlink(path, error);
        if (error) {
            return error;
        }
        path = link.is_absolute() ? link : path.parent_path() / link;
    }
    return std::make_error_code(std::errc::too_many_symbolic_link_levels);
}

std::optional<unsigned> modeOf(const fs::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return std::nullopt;
    }
    return static_cast<unsigned>(info.st_mode & 07777);
}

pelu::Expected<fs::path, std::error_code>
takeNumberedName(const fs::path& first, int names,
                 const std::function<std::error_code(const fs::path&)>& take) {
    for (int number = 1; number <= names; ++number) {
        fs::path name = first;
        if (number > 1) {
            name += "-" + std::to_string(number);
        }
        const std::error_code error = take(name);
        if (!error) {
            return name;
        }
        if (error != std::errc::file_exists) {
            return error;
        }
    }
    return std::make_error_code(std::errc::file_exists);
}

pelu::Expected<fs::path, std::error_code> keepAside(const fs::path& file, TimePoint now) {
    // Kept files of one second before we stop looking for a free name.
    constexpr int maxKeptCopies = 100;
    const Calendar calendar{QTimeZone::systemTimeZone(), QLocale::c()};
    const std::string stamp =
        calendar.local(now).toString(QStringLiteral("yyyyMMddHHmmss")).toStdString();
    const fs::path first = file.parent_path() / (file.filename().string() + ".corrupt-" + stamp);
    // The name itself moves, a link as a link: what it leads to may not be ours to move. Never
    // over an earlier kept file: the rename refuses a name that is taken.
    return takeNumberedName(first, maxKeptCopies, [&](const fs::path& name) {
        if (::renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, name.c_str(), RENAME_NOREPLACE) == 0) {
            return std::error_code();
        }
        return lastError();
    });
}

std::error_code writeThroughLinks(std::string_view data, const fs::path& path, unsigned newFileMode,
                                  const FileStamp* expected) {
    const pelu::Expected<fs::path, std::error_code> target = followingLinks(path);
    if (!target) {
        return target.error();
    }
    std::error_code error;
    fs::create_directories(target->parent_path(), error);
    if (error) {
        return error;
    }
    const unsigned mode = modeOf(*target).value_or(newFileMode);
    return expected ? writeAtomicallyIfUnchanged(data, *target, mode, *expected)
                    : writeAtomically(data, *target, mode);
}

} // namespace pelu::bridge::SupportFolder
