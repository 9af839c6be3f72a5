#include "MacActions.h"

#include <cstdlib>

namespace pelu::assistant::MacActions {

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

std::pair<std::string, bool> showSession(const bridge::AgentSession& session) {
    if (!session.terminal) {
        return {"I don't know where " + session.project +
                    " is running yet. Its next event will tell me.",
                true};
    }
    return {"I can't bring " + session.project + "'s terminal to the front on this desktop yet.",
            true};
}

} // namespace pelu::assistant::MacActions
