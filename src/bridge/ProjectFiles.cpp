#include "bridge/ProjectFiles.h"

#include "bridge/SecretNames.h"
#include "bridge/SupportFolder.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <linux/magic.h>
#include <memory>
#include <string_view>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <system_error>
#include <vector>

namespace pelu::bridge::ProjectFiles {

namespace {

namespace fs = std::filesystem;

// The system's own folders: their files belong to no project.
constexpr std::array<std::string_view, 8> systemFolders = {
    "/proc", "/sys", "/dev", "/run", "/boot", "/etc", "/var", "/usr",
};

// Folders whose presence makes a folder somebody's home, whatever the user database says.
constexpr std::array<std::string_view, 3> homeMarks = {".ssh", ".gnupg", ".config"};

// File systems the kernel makes up: their files are processes, devices and settings.
constexpr std::array<std::string_view, 16> kernelFileSystems = {
    "proc",    "sysfs", "devtmpfs", "devpts",   "debugfs",  "tracefs", "securityfs", "cgroup",
    "cgroup2", "bpf",   "pstore",   "efivarfs", "configfs", "nsfs",    "mqueue",     "fusectl",
};

constexpr std::array<unsigned long, 12> kernelFileSystemMagics = {
    PROC_SUPER_MAGIC, SYSFS_MAGIC,      DEVPTS_SUPER_MAGIC, DEBUGFS_MAGIC,
    TRACEFS_MAGIC,    SECURITYFS_MAGIC, CGROUP_SUPER_MAGIC, CGROUP2_SUPER_MAGIC,
    BPF_FS_MAGIC,     PSTOREFS_MAGIC,   EFIVARFS_MAGIC,     NSFS_MAGIC,
};

// Folders of version-control systems, which searches leave out.
constexpr std::array<std::string_view, 6> versionControlFolders = {".git", ".hg", ".svn",
                                                                   ".bzr", ".jj", ".sl"};

// The most the user database and the mount table may hold for us to read them.
constexpr std::size_t tableBytes = 4 * 1024 * 1024;

struct Identity {
    unsigned mode = 0;
    std::uint64_t links = 0;
    std::uint64_t device = 0;
    std::optional<std::uint64_t> mount;
};

// What the path names (the link itself with `followLinks` false); nullopt when it can't be
// told. An automount point is not mounted for it.
std::optional<Identity> identify(const std::string& path, bool followLinks) {
    struct statx info {};
    const int flags =
        AT_STATX_SYNC_AS_STAT | AT_NO_AUTOMOUNT | (followLinks ? 0 : AT_SYMLINK_NOFOLLOW);
    if (path.find('\0') != std::string::npos ||
        ::statx(AT_FDCWD, path.c_str(), flags, STATX_TYPE | STATX_NLINK | STATX_MNT_ID, &info) !=
            0 ||
        !(info.stx_mask & STATX_TYPE) || !(info.stx_mask & STATX_NLINK)) {
        return std::nullopt;
    }
    Identity identity;
    identity.mode = info.stx_mode;
    identity.links = info.stx_nlink;
    identity.device = makedev(info.stx_dev_major, info.stx_dev_minor);
    if (info.stx_mask & STATX_MNT_ID) {
        identity.mount = info.stx_mnt_id;
    }
    return identity;
}

bool onProjectMount(const Identity& identity, const Project& project) {
    return identity.device == project.device &&
           (!identity.mount || !project.mount || *identity.mount == *project.mount);
}

// The type of the file system of mount `mount`, from the process's mount table.
std::optional<std::string> fileSystemType(std::uint64_t mount) {
    pelu::Expected<std::string, std::error_code> table =
        SupportFolder::readFile("/proc/self/mountinfo", tableBytes);
    if (!table) {
        return std::nullopt;
    }
    const std::string id = std::to_string(mount) + " ";
    std::string_view rest = table.value();
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (!line.starts_with(id)) {
            continue;
        }
        // "... - <type> <source> <options>"
        const std::size_t separator = line.find(" - ");
        if (separator == std::string_view::npos) {
            return std::nullopt;
        }
        const std::string_view type = line.substr(separator + 3);
        return std::string(type.substr(0, type.find(' ')));
    }
    return std::nullopt;
}

bool onKernelFileSystem(const std::string& root, const Identity& identity) {
    struct statfs info {};
    if (::statfs(root.c_str(), &info) != 0) {
        return true;
    }
    for (unsigned long magic : kernelFileSystemMagics) {
        if (static_cast<unsigned long>(info.f_type) == magic) {
            return true;
        }
    }
    // devtmpfs tells statfs it is tmpfs; the mount table tells them apart.
    if (identity.mount) {
        if (std::optional<std::string> type = fileSystemType(*identity.mount)) {
            for (std::string_view kernel : kernelFileSystems) {
                if (*type == kernel) {
                    return true;
                }
            }
        }
    }
    return false;
}

// Every home folder this computer knows of: ours, and each one in the user database, as
// written and resolved.
std::vector<std::string> homeFolders() {
    std::vector<std::string> homes;
    const fs::path ours = SupportFolder::directory().parent_path();
    homes.push_back(ours.string());
    if (const char* home = std::getenv("HOME"); home && *home) {
        homes.emplace_back(home);
    }
    if (pelu::Expected<std::string, std::error_code> passwd =
            SupportFolder::readFile("/etc/passwd", tableBytes)) {
        std::string_view rest = passwd.value();
        while (!rest.empty()) {
            const std::size_t end = rest.find('\n');
            std::string_view line = rest.substr(0, end);
            rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
            // name:password:uid:gid:gecos:home:shell
            for (int field = 0; field < 5 && !line.empty(); ++field) {
                const std::size_t colon = line.find(':');
                line =
                    colon == std::string_view::npos ? std::string_view() : line.substr(colon + 1);
            }
            const std::string_view home = line.substr(0, line.find(':'));
            if (home.starts_with('/')) {
                homes.emplace_back(home);
            }
        }
    }
    const std::size_t written = homes.size();
    for (std::size_t i = 0; i < written; ++i) {
        if (std::optional<std::string> resolved = resolve(homes[i])) {
            homes.push_back(std::move(*resolved));
        }
    }
    return homes;
}

// Removes trailing slashes but the first.
std::string trimmed(std::string path) {
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    return path;
}

} // namespace

std::optional<std::string> resolve(const std::string& path) {
    if (path.empty() || path.find('\0') != std::string::npos) {
        return std::nullopt;
    }
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr),
                                                         &std::free);
    if (!resolved) {
        return std::nullopt;
    }
    return std::string(resolved.get());
}

bool within(const std::string& path, const std::string& folder) {
    return path == folder || (path.size() > folder.size() && path.starts_with(folder) &&
                              (folder == "/" || path[folder.size()] == '/'));
}

std::optional<Project> projectOf(const std::string& folder) {
    if (!folder.starts_with('/') || SecretNames::holdsSecret(folder)) {
        return std::nullopt;
    }
    std::optional<std::string> root = resolve(folder);
    if (!root || *root == "/" || SecretNames::holdsSecret(*root)) {
        return std::nullopt;
    }
    for (std::string_view system : systemFolders) {
        if (within(*root, std::string(system))) {
            return std::nullopt;
        }
    }
    std::optional<Identity> identity = identify(*root, true);
    if (!identity || !S_ISDIR(identity->mode) || onKernelFileSystem(*root, *identity)) {
        return std::nullopt;
    }
    for (const std::string& home : homeFolders()) {
        const std::string trimmedHome = trimmed(home);
        if (within(trimmedHome, *root) || within(trimmedHome, trimmed(folder))) {
            return std::nullopt;
        }
    }
    for (std::string_view mark : homeMarks) {
        struct stat info {};
        if (::lstat((*root + "/" + std::string(mark)).c_str(), &info) == 0) {
            return std::nullopt;
        }
    }
    return Project{*root, identity->device, identity->mount};
}

bool isPlainFile(const Project& project, const std::string& resolved) {
    std::optional<Identity> identity = identify(resolved, true);
    return identity && S_ISREG(identity->mode) && identity->links == 1 &&
           onProjectMount(*identity, project);
}

bool isProjectFolder(const Project& project, const std::string& resolved) {
    std::optional<Identity> identity = identify(resolved, true);
    return identity && S_ISDIR(identity->mode) && onProjectMount(*identity, project);
}

bool isCleanBelow(const Project& project, const std::string& folder, bool skipVersionControl,
                  std::size_t entryCap) {
    if (!isProjectFolder(project, folder)) {
        return false;
    }
    std::error_code error;
    fs::recursive_directory_iterator entries(folder, fs::directory_options::none, error);
    if (error) {
        return false;
    }
    std::size_t visited = 0;
    for (; entries != fs::recursive_directory_iterator(); entries.increment(error)) {
        if (error || ++visited > entryCap) {
            return false;
        }
        const fs::path& path = entries->path();
        const std::string name = path.filename().string();
        std::optional<Identity> identity = identify(path.string(), false);
        if (!identity) {
            return false;
        }
        if (skipVersionControl && S_ISDIR(identity->mode) &&
            std::find(versionControlFolders.begin(), versionControlFolders.end(), name) !=
                versionControlFolders.end()) {
            entries.disable_recursion_pending();
            continue;
        }
        if (SecretNames::isSecret(name, path.parent_path().filename().string())) {
            return false;
        }
        if (S_ISLNK(identity->mode)) {
            // Judged by where it leads, as a read of it would be.
            std::optional<std::string> target = resolve(path.string());
            if (!target || !within(*target, project.root) ||
                SecretNames::holdsSecret(target->substr(project.root.size()),
                                         fs::path(project.root).filename().string()) ||
                !(isPlainFile(project, *target) || isProjectFolder(project, *target))) {
                return false;
            }
            continue;
        }
        const bool plain = S_ISREG(identity->mode) && identity->links == 1;
        if (!(plain || S_ISDIR(identity->mode)) || !onProjectMount(*identity, project)) {
            return false;
        }
    }
    return !error;
}

} // namespace pelu::bridge::ProjectFiles
