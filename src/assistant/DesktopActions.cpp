#include "DesktopActions.h"

#include <cstdlib>

namespace pelu::assistant::DesktopActions {

std::filesystem::path projectsFolder(const std::optional<std::string>& stored) {
    if (stored) {
        return *stored;
    }
    const char* homeVariable = std::getenv("HOME");
    const std::filesystem::path home = homeVariable ? homeVariable : "/";
    for (const char* name :
         {"Developer", "Projects", "Code", "src", "Documents/GitHub", "Documents"}) {
        std::error_code error;
        if (std::filesystem::is_directory(home / name, error)) {
            return home / name;
        }
    }
    return home;
}

std::vector<std::string> listProjects(const std::filesystem::path&) {
    return {};
}

std::vector<InstalledApp> installedApps() {
    return {};
}

ActionResult openURL(const std::string&) {
    return {"That isn't a web address I can open.", true};
}

ActionResult openApp(const std::string& name) {
    return {"I couldn't find an app called " + name + ".", true};
}

ActionResult startClaude(const std::string& project, const std::optional<std::string>&,
                         const std::filesystem::path&) {
    return {"I couldn't find a project called " + project + ".", true};
}

} // namespace pelu::assistant::DesktopActions
