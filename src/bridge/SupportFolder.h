#pragma once

#include "bridge/Expected.h"
#include "bridge/Time.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

// Pelu's private folder in the user's home, ~/.pelu: the shared token and its header line, the
// hook server's socket, the installed hook program, the saved Claude status line and the
// brain's memory. Free functions only; the home folder is read from $HOME on every call, so
// nothing here is cached.
namespace pelu::bridge::SupportFolder {

// $HOME/.pelu
std::filesystem::path directory();
// The folder with `name` appended; the name may hold "/" ("bin/pelu-hook").
std::filesystem::path file(std::string_view name);

std::filesystem::path tokenFile();              // "token", 0600
std::filesystem::path authHeaderFile();         // "auth-header", 0600
std::filesystem::path socketFile();             // "pelu.sock", 0600 (set by the hook server)
std::filesystem::path hookBinaryFile();         // "bin/pelu-hook", 0755
std::filesystem::path statuslinePreviousFile(); // "statusline-previous.json", 0600
std::filesystem::path memoryFile();             // "memory.json", 0600

// Makes the folder 0700: a missing one is created so (its missing parents with the default
// mode), never open to others even for a moment; an existing one has its mode set.
std::error_code makePrivateFolder(const std::filesystem::path& folder);

// Creates the folder (with its parents) and makes it 0700; the token, auth-header and memory
// files that exist are made 0600, a failure on one of them being ignored. An error only when
// the folder cannot be created or made private.
std::error_code securePermissions();

// Replaces the file's content atomically and leaves it 0600. The data goes to a temporary file
// beside the target that is 0600 from its creation on, and is renamed over the target; on
// failure the temporary file is removed and the target keeps its old content. The folder must
// exist. A temporary file that cannot be created or written gives std::errc::io_error.
std::error_code writePrivately(std::string_view data, const std::filesystem::path& target);

// Replaces the file's content atomically with a file of the given mode (07777 bits): the data
// goes to a temporary file beside the target that has `mode` from its creation on, is flushed
// to disk and renamed over the target, so the target is always either the old file or the
// whole new one with its final mode. A symbolic link at the target is replaced, not followed.
// On failure the temporary file is removed and the target keeps its old content; the error is
// the system's own (the folder must exist).
std::error_code writeAtomically(std::string_view data, const std::filesystem::path& target,
                                unsigned mode);

// Which version of a file is at a path: the device and inode, size and modification time of
// the file it leads to, or that there is none. A replacement or a write changes it, except a
// write in place that keeps the size within one tick of the file system's clock.
struct FileStamp {
    bool exists = false;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modifiedSeconds = 0;
    std::int64_t modifiedNanoseconds = 0;

    bool operator==(const FileStamp&) const = default;
};

// The stamp of the file the path leads to, following links; an error when that can't be told.
pelu::Expected<FileStamp, std::error_code> stampOf(const std::filesystem::path& path);

// writeAtomically, putting the new file in place only while the file there still has the
// stamp `expected` (no file, when that is what it says). A file written there even between the
// last check and the rename is kept: it is put back. When the file has changed, the temporary
// file is removed, the target keeps its content and the error is std::errc::operation_canceled.
std::error_code writeAtomicallyIfUnchanged(std::string_view data,
                                           const std::filesystem::path& target, unsigned mode,
                                           const FileStamp& expected);

// Takes the first free one of `first`, `first`-2, `first`-3 … (at most `names` of them):
// `take` claims a name without replacing anything, failing with std::errc::file_exists when it
// is taken. The name claimed, or the first other error (file_exists once all are taken).
pelu::Expected<std::filesystem::path, std::error_code>
takeNumberedName(const std::filesystem::path& first, int names,
                 const std::function<std::error_code(const std::filesystem::path&)>& take);

// Moves a file that can't be read as what it should be out of the way of the next save, beside
// itself, as "<name>.corrupt-yyyyMMddHHmmss" (`now` in local time; "-2", "-3"... added when that
// name is taken, never over an earlier kept file). The name itself moves, a symbolic link as the
// link. The name it was given, or why it couldn't be moved.
pelu::Expected<std::filesystem::path, std::error_code> keepAside(const std::filesystem::path& file,
                                                                 TimePoint now);

// Creates the file with the data and mode (07777 bits) and makes it durable; it never
// replaces anything: a name already taken, even by a dangling link, gives EEXIST. A file that
// can't be filled is removed again.
std::error_code writeExclusively(std::string_view data, const std::filesystem::path& target,
                                 unsigned mode);

// Copies the hook program into place when the installed copy differs from it, never failing
// outwardly: on any failure the old copy (or none) stays. The copy is 0755 before it appears
// under its name, so an agent never finds it half-written or not yet executable.
void installHookBinary();
// The same from the given program file.
void installHookBinary(const std::filesystem::path& resource);
// The hook program shipped beside the running executable.
std::filesystem::path bundledHookBinary();

// The shared secret: the stored token as the hook program sends it and the hook server reads it
// (the hook's own reading of the token file, then without the spaces a header value loses),
// when the file is UTF-8 that the hook reads and that token has at least 32 characters; else 64
// new random lower-case hexadecimal digits written to the token file. Rewrites the auth-header
// file on every call.
pelu::Expected<std::string, std::error_code> loadOrCreateToken();

// The most readFile takes unless the caller says otherwise.
inline constexpr std::size_t maxFileBytes = 16 * 1024 * 1024;

// The whole content of the regular file the path leads to, of at most `limit` bytes. It is
// opened without blocking, so a FIFO or a device at the path never holds the caller up. Errors:
// the system's own (a folder is std::errc::is_a_directory), notARegularFile() for anything else
// that is not a regular file, std::errc::file_too_large for a longer file.
pelu::Expected<std::string, std::error_code> readFile(const std::filesystem::path& path,
                                                      std::size_t limit = maxFileBytes);

// readFile's error for a FIFO, a device or a socket: "Not a regular file".
std::error_code notARegularFile();

// The path with symbolic links in its last component followed to the file they lead to, which
// need not exist. A loop of links is an error.
pelu::Expected<std::filesystem::path, std::error_code> followingLinks(std::filesystem::path path);

// The permission bits of the file a path leads to, or nullopt when it can't be read.
std::optional<unsigned> modeOf(const std::filesystem::path& path);

// Replaces the content of the file the path leads to, atomically as writeAtomically does: a
// symbolic link stays a link and its target is written, with the target's mode kept, or
// `newFileMode` for a new file. The target's folder is created when missing. With `expected`,
// only over that version of the target, as writeAtomicallyIfUnchanged does.
std::error_code writeThroughLinks(std::string_view data, const std::filesystem::path& path,
                                  unsigned newFileMode, const FileStamp* expected = nullptr);

} // namespace pelu::bridge::SupportFolder
