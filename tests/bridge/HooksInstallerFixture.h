#pragma once

// A home folder of each test's own for the hooks installer's suites: HOME points at it while
// the test runs and is put back afterwards.

#include "bridge/HooksInstaller.h"
#include "bridge/Json.h"
#include "support/TempDir.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace pelu::bridge::test {

namespace fs = std::filesystem;

// 2025-12-17 17:00:00 UTC.
inline const TimePoint fixedNow = timeFromSeconds(1765990800);

inline std::string contentOf(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

inline Json jsonOf(const fs::path& path) {
    return decodeJson(contentOf(path)).value_or(Json("not JSON"));
}

inline unsigned modeOf(const fs::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? static_cast<unsigned>(info.st_mode & 07777) : 0u;
}

inline bool isLink(const fs::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

// The backups beside a settings file, sorted by name.
inline std::vector<fs::path> backupsOf(const fs::path& settingsFile) {
    std::vector<fs::path> found;
    std::error_code error;
    const std::string prefix = settingsFile.filename().string() + ".pelu-backup-";
    for (const auto& entry : fs::directory_iterator(settingsFile.parent_path(), error)) {
        if (entry.path().filename().string().starts_with(prefix)) {
            found.push_back(entry.path());
        }
    }
    std::sort(found.begin(), found.end());
    return found;
}

// Every file in a folder whose name starts with "." and is not one of `known`: left-over
// temporary files.
inline std::vector<std::string> hiddenFilesIn(const fs::path& folder) {
    std::vector<std::string> found;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with(".")) {
            found.push_back(name);
        }
    }
    return found;
}

// A fresh folder in memory (/dev/shm) when the system has one, else in the temporary folder:
// for suites that write thousands of files, where flushing each one to a disk would cost
// seconds and prove nothing more.
class MemoryFolder {
public:
    MemoryFolder() {
        std::error_code error;
        if (fs::is_directory("/dev/shm", error) && ::access("/dev/shm", W_OK) == 0) {
            std::string pattern = "/dev/shm/pelu-test-XXXXXX";
            if (::mkdtemp(pattern.data())) {
                path_ = pattern;
            }
        }
    }
    ~MemoryFolder() {
        std::error_code error;
        if (!path_.empty()) {
            fs::remove_all(path_, error);
        }
    }
    MemoryFolder(const MemoryFolder&) = delete;
    MemoryFolder& operator=(const MemoryFolder&) = delete;

    // Empty when there is no memory folder.
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

class HomeFolderTest : public ::testing::Test {
protected:
    // The home folder's name inside the temporary folder; a test may choose another one
    // before SetUp (a name with a quote in it, say), or ask for it to lie in memory.
    explicit HomeFolderTest(std::string homeName = "home", bool inMemory = false)
        : homeName_(std::move(homeName)) {
        if (inMemory) {
            memory_.emplace();
        }
    }

    void SetUp() override {
        if (const char* home = std::getenv("HOME")) {
            savedHome_ = home;
        }
        const bool useMemory = memory_ && !memory_->path().empty();
        home_ = (useMemory ? memory_->path() : root_.path()) / homeName_;
        fs::create_directories(home_);
        ::setenv("HOME", home_.c_str(), 1);
    }
    void TearDown() override {
        if (savedHome_) {
            ::setenv("HOME", savedHome_->c_str(), 1);
        } else {
            ::unsetenv("HOME");
        }
    }

    const fs::path& home() const { return home_; }

    // Writes a file below the home folder (creating its folders) with the given mode.
    fs::path write(const std::string& relative, const std::string& content,
                   unsigned mode = 0644) const {
        const fs::path file = home_ / relative;
        fs::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary | std::ios::trunc) << content;
        fs::permissions(file, static_cast<fs::perms>(mode), fs::perm_options::replace);
        return file;
    }

    // The hook program's path as the command lines quote it.
    std::string quotedHook() const { return "'" + (home_ / ".pelu/bin/pelu-hook").string() + "'"; }

private:
    std::string homeName_;
    pelu::test::TempDir root_;
    std::optional<MemoryFolder> memory_;
    fs::path home_;
    std::optional<std::string> savedHome_;
};

} // namespace pelu::bridge::test
