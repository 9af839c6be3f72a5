#pragma once

#include <optional>
#include <string>
#include <vector>

namespace pelu::platform {

// How an installed app shows itself on the desktop, from its desktop entry.
struct AppIdentity {
    std::optional<std::string> name;        // the entry's Name, in the user's language
    std::vector<std::string> windowClasses; // the WM_CLASS names its windows may carry
    std::optional<std::string> command;     // its program's process name, as /proc keeps it

    // The app of desktop-file id `desktopId` ("org.gnome.Terminal", without ".desktop"). An
    // app with no entry, or an id that is not one, keeps only what the id itself says.
    static AppIdentity of(const std::string& desktopId);

    bool operator==(const AppIdentity&) const = default;
};

} // namespace pelu::platform
