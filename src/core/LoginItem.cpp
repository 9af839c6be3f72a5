#include "core/LoginItem.h"

#include "bridge/SupportFolder.h"
#include "platform/Paths.h"

#include <cstdlib>
#include <sstream>

namespace pelu::core {

namespace {

// One argument of an Exec line: always quoted, with the characters that are special inside
// quotes escaped, and then escaped again as a desktop-file string value.
std::string execArgument(const std::string& path) {
    std::string quoted = "\"";
    for (char c : path) {
        switch (c) {
        case '"':
        case '`':
        case '$':
            quoted += "\\\\";
            quoted += c;
            break;
        case '\\':
            quoted += "\\\\\\\\";
            break;
        case '%':
            quoted += "%%";
            break;
        default:
            quoted += c;
            break;
        }
    }
    return quoted + "\"";
}

std::filesystem::path runningExecutable() {
    std::error_code error;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : exe;
}

} // namespace

std::filesystem::path LoginItem::standardEntry() {
    return platform::configHome() / "autostart" / "pelu.desktop";
}

LoginItem::LoginItem() : LoginItem(standardEntry(), runningExecutable()) {}

LoginItem::LoginItem(std::filesystem::path entry, std::filesystem::path executable)
    : entry_(std::move(entry)), executable_(std::move(executable)) {}

std::string LoginItem::entryText() const {
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Pelu\n"
           "Comment=Companion for your AI coding agents\n"
           "Exec=" +
           execArgument(executable_.string()) +
           "\n"
           "Terminal=false\n"
           "X-GNOME-Autostart-enabled=true\n";
}

bool LoginItem::isEnabled() const {
    const pelu::Expected<std::string, std::error_code> text =
        bridge::SupportFolder::readFile(entry_);
    if (!text) {
        return false;
    }
    std::istringstream lines(*text);
    std::string line;
    bool startsPelu = false;
    while (std::getline(lines, line)) {
        if (line == "Hidden=true" || line == "X-GNOME-Autostart-enabled=false") {
            return false;
        }
        if (line.starts_with("Exec=") && line.size() > 5) {
            startsPelu = true;
        }
    }
    return startsPelu;
}

std::error_code LoginItem::enable() {
    std::error_code error;
    std::filesystem::create_directories(entry_.parent_path(), error);
    if (error) {
        return error;
    }
    return bridge::SupportFolder::writePrivately(entryText(), entry_);
}

std::error_code LoginItem::disable() {
    std::error_code error;
    std::filesystem::remove(entry_, error);
    return error;
}

} // namespace pelu::core
