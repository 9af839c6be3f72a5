#include "platform/DesktopEntries.h"

#include <gio/gdesktopappinfo.h>
#include <memory>

namespace pelu::platform::DesktopEntries {

namespace {

struct ObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
using AppInfo = std::unique_ptr<GDesktopAppInfo, ObjectUnref>;

AppInfo appInfo(const std::string& entry) {
    GKeyFile* keys = g_key_file_new();
    AppInfo info;
    if (g_key_file_load_from_data(keys, entry.data(), entry.size(), G_KEY_FILE_NONE, nullptr)) {
        info.reset(g_desktop_app_info_new_from_keyfile(keys));
    }
    g_key_file_unref(keys);
    return info;
}

} // namespace

std::optional<std::string> shownName(const std::string& entry) {
    const AppInfo info = appInfo(entry);
    if (!info || g_desktop_app_info_get_is_hidden(info.get()) ||
        !g_app_info_should_show(G_APP_INFO(info.get()))) {
        return std::nullopt;
    }
    const char* name = g_app_info_get_name(G_APP_INFO(info.get()));
    return name ? std::optional<std::string>(name) : std::nullopt;
}

std::optional<std::string> launch(const std::string& entry) {
    const AppInfo info = appInfo(entry);
    if (!info) {
        return "It isn't an application entry whose program is installed.";
    }
    GError* error = nullptr;
    if (g_app_info_launch(G_APP_INFO(info.get()), nullptr, nullptr, &error)) {
        return std::nullopt;
    }
    std::string message = error && error->message ? error->message : "It didn't start.";
    g_clear_error(&error);
    return message;
}

} // namespace pelu::platform::DesktopEntries
