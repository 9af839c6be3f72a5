/*
 * Runs the support folder's operations on real files below a temporary HOME: creating and reusing
 * the token, bounded reading, permissions, private atomic writes and installing the hook program.
 * The fixture redirects HOME before each test, and since SupportFolder looks it up on each call,
 * no path has to be passed in. Besides contents, the tests compare modes, inode numbers and
 * leftover hidden files, which show whether a file was replaced, left alone or abandoned halfway.
 * securePermissions and writePrivately return an error code, so EXPECT_FALSE on them means
 * success.
 */
#include "bridge/SupportFolder.h"

#include "support/TempDir.h"

#include <csignal>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <vector>

namespace pelu::bridge {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

std::string readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    // Inserting an empty buffer sets the stream's fail bit, but str() still gives an empty string.
    // A missing file also reads as empty, so tests that care about the difference check that the
    // file exists.
    content << in.rdbuf();
    return content.str();
}

// The word struct is needed because the function stat hides the type of the same name. Links are
// followed.
struct stat statOf(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info;
}

unsigned modeOf(const fs::path& path) {
    // Keeps the permission, set-id and sticky bits and drops the file type, so the result can be
    // compared with plain octal modes.
    return statOf(path).st_mode & 07777;
}

// An empty string passes, so callers check the length as well.
bool isLowerHex(const std::string& text) {
    return text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// Names in the folder that look like our temporary files (".name.UUID").
std::vector<std::string> hiddenFiles(const fs::path& folder) {
    std::vector<std::string> names;
    // The iterator leaves out "." and "..", so a name with a leading dot is a real entry.
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with(".")) {
            names.push_back(name);
        }
    }
    return names;
}

// Runs each test with HOME pointing at a fresh temporary folder.
class SupportFolderTest : public ::testing::Test {
protected:
    SupportFolderTest() {
        // This home is the variable's old value and hides the member only inside the if; the
        // setenv after it uses the temporary folder.
        if (const char* home = std::getenv("HOME")) {
            savedHome = home;
        }
        ::setenv("HOME", home.str().c_str(), 1);
    }
    ~SupportFolderTest() override {
        // An unset HOME is put back as unset, not as an empty string. This runs before the members
        // are destroyed, so HOME stops pointing at the temporary folder before that folder goes.
        if (savedHome) {
            ::setenv("HOME", savedHome->c_str(), 1);
        } else {
            ::unsetenv("HOME");
        }
    }

    // The fixture does not create this folder, so a test that needs it has to make it or write a
    // file into it.
    fs::path folder() const { return home.path() / ".pelu"; }

    TempDir home;
    std::optional<std::string> savedHome;
};

// Files larger than `bytes` cannot be written while it lives: writes past it fail with EFBIG.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        // By default SIGXFSZ ends the process. It has to be ignored before the limit drops, so
        // that an oversized write returns an error instead.
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved_;
        // Only the soft limit is lowered. The hard limit stays, which lets the destructor raise
        // the soft one again without privileges.
        limit.rlim_cur = bytes;
        EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        // The handler is restored after the limit, so there is no moment with the low limit and
        // the deadly default together.
        std::signal(SIGXFSZ, previousHandler_);
    }

private:
    rlimit saved_{};
    void (*previousHandler_)(int) = nullptr;
};

// Sets the process's umask for a scope. umask() returns the mask it replaces, and the destructor
// puts that one back.
class Umask {
public:
    explicit Umask(mode_t mask) : saved_(::umask(mask)) {}
    ~Umask() { ::umask(saved_); }

private:
    mode_t saved_;
};

TEST_F(SupportFolderTest, PathsFollowHomeOnEveryCall) {
    EXPECT_EQ(SupportFolder::directory(), folder());
    EXPECT_EQ(SupportFolder::tokenFile(), folder() / "token");
    EXPECT_EQ(SupportFolder::authHeaderFile(), folder() / "auth-header");
    EXPECT_EQ(SupportFolder::socketFile(), folder() / "pelu.sock");
    EXPECT_EQ(SupportFolder::hookBinaryFile(), folder() / "bin" / "pelu-hook");
    EXPECT_EQ(SupportFolder::statuslinePreviousFile(), folder() / "statusline-previous.json");
    EXPECT_EQ(SupportFolder::memoryFile(), folder() / "memory.json");

    // A changed HOME must show at once; a path cached from the first call would still point into
    // the first folder.
    TempDir other;
    ::setenv("HOME", other.str().c_str(), 1);
    EXPECT_EQ(SupportFolder::tokenFile(), other.path() / ".pelu" / "token");
}

// --- Token ---

TEST_F(SupportFolderTest, FirstStartCreatesPrivateFolderTokenAndHeader) {
    const auto token = SupportFolder::loadOrCreateToken();
    ASSERT_TRUE(token) << token.error().message();
    // 64 characters are twice the 32 that a stored token needs, so a token made here passes the
    // check at the next start.
    EXPECT_EQ(token->size(), 64u);
    EXPECT_TRUE(isLowerHex(*token)) << *token;

    EXPECT_EQ(modeOf(folder()), 0700u);
    EXPECT_EQ(readAll(folder() / "token"), *token);
    EXPECT_EQ(modeOf(folder() / "token"), 0600u);
    // The header file holds a complete header line ending in a newline, whereas the token file
    // holds the bare token.
    EXPECT_EQ(readAll(folder() / "auth-header"), "X-Pelu-Token: " + *token + "\n");
    EXPECT_EQ(modeOf(folder() / "auth-header"), 0600u);
    EXPECT_TRUE(hiddenFiles(folder()).empty());

    // The next start reuses it; a second folder gets a different one.
    const auto again = SupportFolder::loadOrCreateToken();
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *token);
    TempDir other;
    ::setenv("HOME", other.str().c_str(), 1);
    // HOME now points at an empty folder, so a new token is made; two equal ones would mean that
    // it isn't random or was kept in memory.
    const auto elsewhere = SupportFolder::loadOrCreateToken();
    ASSERT_TRUE(elsewhere);
    EXPECT_NE(*elsewhere, *token);
}

TEST_F(SupportFolderTest, StoredTokenOf32CharactersOrMoreIsReusedAsIs) {
    // Capital letters and letters past f show that a stored token need not look like a generated
    // one.
    const std::string forty = "abcdefghij0123456789ABCDEFGHIJ0123456789";
    // 32 characters in 64 bytes, just long enough. The next test has the counterpart with 31.
    const std::string accented32 = [] {
        std::string text;
        for (int i = 0; i < 32; ++i) {
            text += "\xC3\xA9"; // é
        }
        return text;
    }();
    struct Case {
        std::string stored;
        std::string token;
    };
    const std::vector<Case> cases = {
        {forty + "\n", forty},
        // The hook trims only ASCII white space, and the server only spaces from a header
        // value: a line separator at the end is part of the token they both see.
        {" \t\r\n" + forty + "\u2028 \n", forty + "\u2028"},
        {"\u00A0" + forty + "\u00A0\n", forty},
        {"my own secret with inner  spaces!", "my own secret with inner  spaces!"},
        {std::string(32, 'x'), std::string(32, 'x')},
        {accented32, accented32},
        {std::string(500, 'z'), std::string(500, 'z')},
    };
    for (const Case& c : cases) {
        // The mode is loosened to 0644 before loading, so the 0600 found afterwards must have been
        // set while the token was being reused.
        const fs::path tokenFile = home.write(".pelu/token", c.stored);
        ::chmod(tokenFile.c_str(), 0644);
        // A rewrite through a temporary file and a rename would give a new inode even with equal
        // bytes, which the content check alone would miss.
        const ino_t inode = statOf(tokenFile).st_ino;

        const auto token = SupportFolder::loadOrCreateToken();
        ASSERT_TRUE(token) << c.token;
        EXPECT_EQ(*token, c.token);
        EXPECT_EQ(readAll(tokenFile), c.stored) << "the token file is not rewritten";
        EXPECT_EQ(statOf(tokenFile).st_ino, inode);
        EXPECT_EQ(modeOf(tokenFile), 0600u);
        // The header is written on reuse too and holds the trimmed token, not the raw text of the
        // file.
        EXPECT_EQ(readAll(folder() / "auth-header"), "X-Pelu-Token: " + c.token + "\n");
    }
}

TEST_F(SupportFolderTest, ShortOrUnreadableTokenIsReplaced) {
    // At 62 bytes this would pass a minimum of 32 counted in bytes; it is refused because
    // characters are counted.
    const std::string accented31 = [] {
        std::string text;
        for (int i = 0; i < 31; ++i) {
            text += "\xC3\xA9"; // 62 bytes, 31 characters
        }
        return text;
    }();
    const std::string half(20, 'h');
    // The padded row has 37 characters but 31 after trimming, so the length is taken last. The
    // rows with \xFF and with a lone \xC3 are long enough but not valid UTF-8. The two halves make
    // 40 characters, so it is the line break that rules those rows out, not the length.
    const std::vector<std::string> stored = {
        "",
        std::string(31, 'x'),
        "  " + std::string(31, 'x') + "  \n",
        accented31,
        "\xFF" + std::string(40, 'x'),
        std::string(40, 'x') + "\xC3",
        // The hook sends no token with a line break inside.
        half + "\n" + half,
        half + "\r" + half,
        "\u00A0\n" + half + half,
        // Nor one from a file longer than it reads.
        std::string(1025, 'k'),
    };
    for (const std::string& text : stored) {
        const fs::path tokenFile = home.write(".pelu/token", text);
        const auto token = SupportFolder::loadOrCreateToken();
        ASSERT_TRUE(token);
        EXPECT_EQ(token->size(), 64u);
        EXPECT_TRUE(isLowerHex(*token));
        // The new token is stored without a newline, and the header must already carry it, or the
        // two files would disagree.
        EXPECT_EQ(readAll(tokenFile), *token);
        EXPECT_EQ(modeOf(tokenFile), 0600u);
        EXPECT_EQ(readAll(folder() / "auth-header"), "X-Pelu-Token: " + *token + "\n");
    }
}

TEST_F(SupportFolderTest, TokenFailsWhenTheFolderCannotBeMade) {
    // With a regular file under the folder's name, the folder can't be created, and the error must
    // say so instead of a token being returned that was not stored.
    home.write(".pelu", "a file where the folder belongs");
    const auto token = SupportFolder::loadOrCreateToken();
    ASSERT_FALSE(token);
    EXPECT_EQ(token.error(), std::errc::not_a_directory);
}

TEST_F(SupportFolderTest, TokenFailsWhenTheHeaderCannotBeWritten) {
    home.write(".pelu/token", std::string(40, 'x'));
    // A folder with something in it can't be replaced by renaming a file over it, so writing the
    // header fails even though the stored token is good.
    fs::create_directories(folder() / "auth-header" / "inside");
    const auto token = SupportFolder::loadOrCreateToken();
    ASSERT_FALSE(token);
    EXPECT_TRUE(token.error());
    // The temporary file must be removed on the failing path too.
    EXPECT_TRUE(hiddenFiles(folder()).empty());
}

TEST_F(SupportFolderTest, TokenThatIsNoRegularFileIsReplaced) {
    // Called for its side effect: it creates the folder that the FIFO goes into.
    ASSERT_FALSE(SupportFolder::securePermissions());
    // Opening a FIFO for reading blocks until a writer comes, so a plain open would hang this test
    // instead of failing it.
    ASSERT_EQ(::mkfifo((folder() / "token").c_str(), 0600), 0);
    const auto token = SupportFolder::loadOrCreateToken();
    ASSERT_TRUE(token) << token.error().message();
    EXPECT_EQ(token->size(), 64u);
    EXPECT_EQ(readAll(folder() / "token"), *token);
}

// --- Reading ---

TEST_F(SupportFolderTest, ReadsOnlyRegularFilesUpToTheLimit) {
    const fs::path regular = home.write("regular", "content");
    const fs::path fifo = home.path() / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const fs::path endless = home.path() / "endless";
    // The device supplies zeros without end, so reading to the end of the file would not finish.
    // It is reached through a link to show that the type checked is the target's.
    fs::create_symlink("/dev/zero", endless);
    const fs::path linked = home.path() / "linked";
    fs::create_symlink(regular, linked);
    const fs::path folderPath = home.mkdir("folder");
    const fs::path large = home.write("large", std::string(2000, 'L'));
    struct Case {
        const char* what;
        fs::path path;
        std::size_t limit;
        std::optional<std::string> content; // nullopt: refused with `error`
        std::error_code error;
    };
    // The limit is inclusive: 2000 bytes pass with a limit of 2000 and fail with 1999, and the
    // file is refused instead of being cut short. Links are allowed as long as they lead to a
    // regular file. A folder and a missing file keep their own errors, apart from notARegularFile.
    const std::vector<Case> cases = {
        {"a regular file", regular, SupportFolder::maxFileBytes, "content", {}},
        {"a link to one", linked, SupportFolder::maxFileBytes, "content", {}},
        {"exactly the limit", large, 2000, std::string(2000, 'L'), {}},
        {"one byte past the limit", large, 1999, std::nullopt,
         std::make_error_code(std::errc::file_too_large)},
        {"a FIFO without a writer", fifo, SupportFolder::maxFileBytes, std::nullopt,
         SupportFolder::notARegularFile()},
        {"a link to an endless device", endless, SupportFolder::maxFileBytes, std::nullopt,
         SupportFolder::notARegularFile()},
        {"a folder", folderPath, SupportFolder::maxFileBytes, std::nullopt,
         std::make_error_code(std::errc::is_a_directory)},
        {"nothing", home.path() / "missing", SupportFolder::maxFileBytes, std::nullopt,
         std::make_error_code(std::errc::no_such_file_or_directory)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto read = SupportFolder::readFile(c.path, c.limit);
        if (c.content) {
            ASSERT_TRUE(read) << read.error().message();
            EXPECT_EQ(*read, *c.content);
        } else {
            ASSERT_FALSE(read);
            // Comparing with the error's condition lets a code from the system category match the
            // expected one from the generic category; two codes compared directly would also need
            // the same category.
            EXPECT_TRUE(read.error() == c.error.default_error_condition())
                << read.error().message();
        }
    }
    EXPECT_EQ(SupportFolder::notARegularFile().message(), "Not a regular file");
}

// --- Permissions ---

TEST_F(SupportFolderTest, SecurePermissionsMakesFolderAndSecretsPrivate) {
    // All four start at 0644, so an unchanged mode can be told from a corrected one.
    for (const char* name : {"token", "auth-header", "memory.json", "other.json"}) {
        ::chmod(home.write(std::string(".pelu/") + name, "x").c_str(), 0644);
    }
    ::chmod(folder().c_str(), 0755);

    EXPECT_FALSE(SupportFolder::securePermissions());
    EXPECT_EQ(modeOf(folder()), 0700u);
    EXPECT_EQ(modeOf(folder() / "token"), 0600u);
    EXPECT_EQ(modeOf(folder() / "auth-header"), 0600u);
    EXPECT_EQ(modeOf(folder() / "memory.json"), 0600u);
    // Files other than the known ones keep their mode: the folder's 0700 already shuts out other
    // users.
    EXPECT_EQ(modeOf(folder() / "other.json"), 0644u);
}

TEST_F(SupportFolderTest, SecurePermissionsCreatesMissingParents) {
    // Neither "not" nor "there" exists, so more than one level has to be created.
    const fs::path nested = home.path() / "not" / "there";
    ::setenv("HOME", nested.c_str(), 1);
    EXPECT_FALSE(SupportFolder::securePermissions());
    EXPECT_EQ(modeOf(nested / ".pelu"), 0700u);
}

// --- Private atomic writes ---

TEST_F(SupportFolderTest, WritePrivatelyCreatesOrReplacesWithMode0600) {
    // writePrivately does not create the folder, as a later test shows, so it has to be there
    // first.
    ASSERT_FALSE(SupportFolder::securePermissions());
    const fs::path target = folder() / "memory.json";

    EXPECT_FALSE(SupportFolder::writePrivately("first", target));
    EXPECT_EQ(readAll(target), "first");
    EXPECT_EQ(modeOf(target), 0600u);

    ::chmod(target.c_str(), 0644);
    // One mebibyte, to go beyond what a single small write would cover.
    const std::string large(1 << 20, 'L');
    EXPECT_FALSE(SupportFolder::writePrivately(large, target));
    EXPECT_EQ(readAll(target), large);
    // The target was at 0644, so the replacement must bring its own mode and not take over the old
    // one.
    EXPECT_EQ(modeOf(target), 0600u);

    EXPECT_FALSE(SupportFolder::writePrivately("", target));
    // Empty data is a valid write that must clear the old megabyte, not be skipped as nothing to
    // do.
    EXPECT_EQ(readAll(target), "");
    EXPECT_TRUE(hiddenFiles(folder()).empty());
}

TEST_F(SupportFolderTest, WritePrivatelyIsPrivateWhateverTheUmask) {
    ASSERT_FALSE(SupportFolder::securePermissions());
    // This mask takes away the owner's write bit as well: a file created with 0600 would end up as
    // 0400. The mode therefore has to be set explicitly after creation. The folder is made before
    // the mask applies.
    Umask mask(0277);
    EXPECT_FALSE(SupportFolder::writePrivately("data", folder() / "memory.json"));
    EXPECT_EQ(modeOf(folder() / "memory.json"), 0600u);
}

TEST_F(SupportFolderTest, WritePrivatelyIntoMissingFolderFails) {
    const fs::path target = folder() / "memory.json";
    EXPECT_EQ(SupportFolder::writePrivately("data", target), std::errc::io_error);
    // The failed write must not create the folder as a side effect, since it would lack the
    // private mode that securePermissions gives it.
    EXPECT_FALSE(fs::exists(folder()));
}

TEST_F(SupportFolderTest, FailedRenameLeavesTargetAndNoTemporaryFile) {
    // Writing a file below memory.json makes memory.json itself a folder. The temporary file can
    // then be written in full, and it is the final rename that fails.
    const fs::path target = home.write(".pelu/memory.json/kept", "old");
    EXPECT_EQ(SupportFolder::writePrivately("new", folder() / "memory.json"),
              std::errc::is_a_directory);
    EXPECT_EQ(readAll(target), "old");
    EXPECT_TRUE(hiddenFiles(folder()).empty());
}

TEST_F(SupportFolderTest, FailedWriteLeavesOldContentAndNoTemporaryFile) {
    const fs::path target = home.write(".pelu/memory.json", "old");
    {
        // 65,536 bytes against a limit of 4096: the write fails partway, with part of the data
        // already in the temporary file. The inner scope lifts the limit again before the results
        // are checked.
        FileSizeLimit limit(4096);
        EXPECT_EQ(SupportFolder::writePrivately(std::string(64 * 1024, 'n'), target),
                  std::errc::io_error);
    }
    // The old content survives because the data went to a temporary file; writing into the target
    // directly would have cut it off first.
    EXPECT_EQ(readAll(target), "old");
    EXPECT_TRUE(hiddenFiles(folder()).empty());
}

// --- Hook program ---

class SupportFolderHookTest : public SupportFolderTest {
protected:
    fs::path installed() const { return folder() / "bin" / "pelu-hook"; }
    // Plays the part of the folder the program is shipped in, kept apart from HOME so that source
    // and installed copy can't be the same file.
    TempDir bundle;
};

TEST_F(SupportFolderHookTest, InstallsAChangedProgramExecutableInOneStep) {
    const fs::path resource = bundle.write("pelu-hook", "#!/bin/sh\necho version 1\n");
    SupportFolder::installHookBinary(resource);
    EXPECT_EQ(readAll(installed()), "#!/bin/sh\necho version 1\n");
    // Executable for everyone, unlike the secrets, though the folder around it stays at 0700.
    EXPECT_EQ(modeOf(installed()), 0755u);
    EXPECT_EQ(modeOf(folder()), 0700u);

    // Same path, same length, different bytes: a comparison by size or name would miss this
    // change.
    bundle.write("pelu-hook", "#!/bin/sh\necho version 2\n");
    SupportFolder::installHookBinary(resource);
    EXPECT_EQ(readAll(installed()), "#!/bin/sh\necho version 2\n");
    EXPECT_EQ(modeOf(installed()), 0755u);
    EXPECT_TRUE(hiddenFiles(folder() / "bin").empty());
}

TEST_F(SupportFolderHookTest, IsExecutableWhateverTheUmask) {
    const fs::path resource = bundle.write("pelu-hook", "program");
    // With this mask a file created with 0755 would become 0700, so the mode must be set
    // explicitly here too.
    Umask mask(077);
    SupportFolder::installHookBinary(resource);
    EXPECT_EQ(modeOf(installed()), 0755u);
}

TEST_F(SupportFolderHookTest, IdenticalCopyIsLeftAlone) {
    const fs::path resource = bundle.write("pelu-hook", "same bytes");
    home.write(".pelu/bin/pelu-hook", "same bytes");
    ::chmod(installed().c_str(), 0600);
    ::chmod(folder().c_str(), 0755);
    // The file is at 0600 and the folder at 0755, both different from what an install sets, so
    // even a call that only corrected modes would be noticed.
    const ino_t inode = statOf(installed()).st_ino;

    SupportFolder::installHookBinary(resource);
    EXPECT_EQ(statOf(installed()).st_ino, inode);
    EXPECT_EQ(modeOf(installed()), 0600u);
    // Equal bytes end the call before the folder's permissions are touched; tightening them is
    // left to securePermissions.
    EXPECT_EQ(modeOf(folder()), 0755u);
}

TEST_F(SupportFolderHookTest, EmptyProgramReplacesAMissingCopy) {
    const fs::path resource = bundle.write("pelu-hook", "");
    SupportFolder::installHookBinary(resource);
    // A missing copy must not be taken for an identical empty one. The existence check comes first
    // because readAll returns an empty string in both cases.
    ASSERT_TRUE(fs::exists(installed()));
    EXPECT_EQ(readAll(installed()), "");
}

// A missing file, a folder and an empty path all fail to read. The resource has to be read before
// anything is created, or the support folder would be left behind.
TEST_F(SupportFolderHookTest, MissingOrUnreadableResourceDoesNothing) {
    SupportFolder::installHookBinary(bundle.path() / "pelu-hook");
    SupportFolder::installHookBinary(bundle.mkdir("folder"));
    SupportFolder::installHookBinary(fs::path());
    EXPECT_FALSE(fs::exists(folder()));
}

TEST_F(SupportFolderHookTest, FailedWriteKeepsTheOldCopy) {
    const fs::path resource = bundle.write("pelu-hook", std::string(64 * 1024, 'n'));
    home.write(".pelu/bin/pelu-hook", "old");
    {
        // The program is 64 KiB and the limit 4096 bytes, so the copy breaks off midway.
        // installHookBinary returns nothing, so the failure can be seen only in what it leaves on
        // disk.
        FileSizeLimit limit(4096);
        SupportFolder::installHookBinary(resource);
    }
    EXPECT_EQ(readAll(installed()), "old");
    EXPECT_TRUE(hiddenFiles(folder() / "bin").empty());

    // A folder where the program belongs is not replaced.
    fs::remove(installed());
    home.write(".pelu/bin/pelu-hook/kept", "x");
    // The size limit is gone by now, so the folder in the way is the only thing that can stop this
    // install.
    SupportFolder::installHookBinary(resource);
    EXPECT_TRUE(fs::is_directory(installed()));
    EXPECT_TRUE(hiddenFiles(folder() / "bin").empty());
}

TEST_F(SupportFolderHookTest, BundledProgramSitsBesideTheExecutable) {
    // On Linux /proc/self/exe links to the running program, so the expected path does not depend
    // on the working directory or on how the test was started.
    EXPECT_EQ(SupportFolder::bundledHookBinary(),
              fs::read_symlink("/proc/self/exe").parent_path() / "pelu-hook");
}

} // namespace
} // namespace pelu::bridge
