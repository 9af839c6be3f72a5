#include "platform/AppIdentity.h"

#include <algorithm>
#include <filesystem>
#include <memory>

// GLib's headers use names that Qt defines as macros: no Qt header in this file.
#include <gio/gdesktopappinfo.h>

namespace pelu::platform {

namespace {

// The kernel keeps the first 15 bytes of a program's name.
constexpr std::size_t commandBytes = 15;

bool isDesktopId(const std::string& id) {
    return !id.empty() && id.size() <= 255 && id.front() != '.' && id.front() != '-' &&
           std::all_of(id.begin(), id.end(), [](char c) {
               return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '.' || c == '_' || c == '-';
           });
}

void addClass(AppIdentity& app, const std::string& name) {
    if (!name.empty() && std::find(app.windowClasses.begin(), app.windowClasses.end(), name) ==
                             app.windowClasses.end()) {
        app.windowClasses.push_back(name);
    }
}

} // namespace

AppIdentity AppIdentity::of(const std::string& desktopId) {
    AppIdentity app;
    if (!isDesktopId(desktopId)) {
        return app;
    }
    // "org.gnome.Terminal" leaves "Terminal"; "kitty" stays "kitty".
    const std::string lastPart = desktopId.substr(desktopId.rfind('.') + 1);

    const std::unique_ptr<GDesktopAppInfo, decltype(&g_object_unref)> info(
        g_desktop_app_info_new((desktopId + ".desktop").c_str()), g_object_unref);
    if (info) {
        if (const char* name = g_app_info_get_name(G_APP_INFO(info.get())); name && *name) {
            app.name = name;
        }
        if (const char* wmClass = g_desktop_app_info_get_startup_wm_class(info.get())) {
            addClass(app, wmClass);
        }
        if (const char* executable = g_app_info_get_executable(G_APP_INFO(info.get()))) {
            const std::string program = std::filesystem::path(executable).filename().string();
            addClass(app, program);
            if (!program.empty()) {
                app.command = program.substr(0, commandBytes);
            }
        }
    }
    addClass(app, desktopId);
    addClass(app, lastPart);
    if (!app.command && desktopId.find('.') == std::string::npos) {
        app.command = desktopId.substr(0, commandBytes);
    }
    return app;
}

} // namespace pelu::platform
