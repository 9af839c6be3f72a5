#include "assistant/TerminalAddress.h"

#include "bridge/SupportFolder.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <netinet/in.h>
#include <optional>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace pelu::assistant::TerminalAddress {

namespace {

namespace fs = std::filesystem;
namespace SupportFolder = bridge::SupportFolder;

// The path with the links in its folders followed; its file name is kept as it is.
std::optional<fs::path> withFolderResolved(const fs::path& path) {
    std::error_code error;
    const fs::path folder = fs::canonical(path.parent_path(), error);
    if (error) {
        return std::nullopt;
    }
    return folder / path.filename();
}

bool isWithin(const fs::path& path, const fs::path& folder) {
    const auto [folderEnd, pathEnd] =
        std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
    return folderEnd == folder.end();
}

// In ~/.pelu once links are followed, or a hard link to Pelu's socket elsewhere.
bool belongsToPelu(const fs::path& path, const struct stat& info) {
    const std::optional<fs::path> resolved = withFolderResolved(path);
    std::error_code error;
    const fs::path folder = fs::weakly_canonical(SupportFolder::directory(), error);
    if (!resolved || error || isWithin(*resolved, folder)) {
        return true;
    }
    struct stat pelu {};
    return ::stat(SupportFolder::socketFile().c_str(), &pelu) == 0 && pelu.st_dev == info.st_dev &&
           pelu.st_ino == info.st_ino;
}

// A socket of this user's outside Pelu's: another user's could run commands as them.
bool isOwnSocket(std::string_view path) {
    if (!path.starts_with('/') || path.find('\0') != std::string_view::npos) {
        return false;
    }
    const std::string file(path);
    struct stat info {};
    return ::lstat(file.c_str(), &info) == 0 && S_ISSOCK(info.st_mode) &&
           info.st_uid == ::geteuid() && !belongsToPelu(file, info);
}

// Connects to the abstract socket once: a listener takes the connection into its backlog at
// once, so a socket that doesn't block only ever succeeds or fails on the spot. The kernel
// keeps who called listen() as the peer's credentials.
bool isOwnAbstractSocket(std::string_view name) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (name.empty() || name.size() > sizeof address.sun_path - 1) {
        return false;
    }
    std::memcpy(address.sun_path + 1, name.data(), name.size());
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    bool own = false;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0) {
        ucred peer{};
        socklen_t size = sizeof peer;
        own =
            ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::geteuid();
    }
    ::close(fd);
    return own;
}

// Addresses only as numbers, never through a lookup; inet_pton takes no short or octal forms
// of IPv4, which would read differently elsewhere.
bool isLoopbackHost(std::string_view host) {
    if (host == "localhost") {
        return true;
    }
    if (host.starts_with('[') && host.ends_with(']')) {
        host = host.substr(1, host.size() - 2);
    }
    const std::string text(host);
    in_addr v4{};
    if (::inet_pton(AF_INET, text.c_str(), &v4) == 1) {
        return (ntohl(v4.s_addr) >> 24) == 127;
    }
    in6_addr v6{};
    return ::inet_pton(AF_INET6, text.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

bool isPort(std::string_view digits) {
    if (digits.empty() || digits.size() > 5 ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return false;
    }
    const int port = std::stoi(std::string(digits));
    return port >= 1 && port <= 65535;
}

} // namespace

bool isUsableTmuxSocket(std::string_view path) {
    return isOwnSocket(path);
}

bool isUsableWeztermSocket(std::string_view path) {
    return isOwnSocket(path);
}

bool isUsableKittyAddress(std::string_view address) {
    if (address.starts_with("unix:")) {
        const std::string_view socket = address.substr(5);
        return socket.starts_with('@') ? isOwnAbstractSocket(socket.substr(1))
                                       : isOwnSocket(socket);
    }
    if (address.starts_with("tcp:")) {
        const std::string_view hostAndPort = address.substr(4);
        const std::size_t colon = hostAndPort.rfind(':');
        return colon != std::string_view::npos && isLoopbackHost(hostAndPort.substr(0, colon)) &&
               isPort(hostAndPort.substr(colon + 1));
    }
    return false;
}

} // namespace pelu::assistant::TerminalAddress
