#include "assistant/DesktopActions.h"

#include "assistant/NameMatch.h"
#include "assistant/TerminalScript.h"
#include "bridge/SupportFolder.h"
#include "platform/DesktopEntries.h"
#include "platform/WebBrowser.h"

#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <algorithm>
#include <cstdlib>
#include <map>

namespace pelu::assistant::DesktopActions {

namespace fs = std::filesystem;

namespace {

// Desktop entries are a few kilobytes; anything far larger is not one.
constexpr std::size_t maxEntryBytes = 1024 * 1024;

fs::path homeFolder() {
    const char* home = std::getenv("HOME");
    return home && *home ? home : "/";
}

// The absolute paths of a colon-separated list; relative ones are ignored, as the base directory
// rules ask.
std::vector<fs::path> absoluteFolders(const std::string& list) {
    std::vector<fs::path> folders;
    for (std::size_t start = 0; start < list.size();) {
        const std::size_t end = std::min(list.find(':', start), list.size());
        const fs::path folder = list.substr(start, end - start);
        if (folder.is_absolute()) {
            folders.push_back(folder);
        }
        start = end + 1;
    }
    return folders;
}

// The variable's folders in their own order, or `fallback`'s when it names none.
std::vector<fs::path> folderList(const char* variable, const std::string& fallback) {
    const char* value = std::getenv(variable);
    std::vector<fs::path> folders = absoluteFolders(value ? value : "");
    return folders.empty() ? absoluteFolders(fallback) : folders;
}

// The applications folders, least important first: the system data folders, last listed first,
// then the user's.
std::vector<fs::path> applicationFolders() {
    std::vector<fs::path> folders = folderList("XDG_DATA_DIRS", "/usr/local/share:/usr/share");
    std::reverse(folders.begin(), folders.end());
    const std::vector<fs::path> home =
        folderList("XDG_DATA_HOME", (homeFolder() / ".local/share").string());
    folders.insert(folders.end(), home.begin(), home.end());
    for (fs::path& folder : folders) {
        folder /= "applications";
    }
    return folders;
}

// The desktop entries of one applications folder and its sub-folders, by desktop-file id: the
// path below the folder with "/" turned into "-" ("kde/konsole.desktop" is "kde-konsole.desktop").
std::map<std::string, fs::path> entriesIn(const fs::path& folder) {
    std::map<std::string, fs::path> entries;
    std::error_code error;
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied,
                                        error);
    for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        const fs::path& path = it->path();
        if (path.extension() != ".desktop") {
            continue;
        }
        std::string id = path.lexically_relative(folder).string();
        std::replace(id.begin(), id.end(), '/', '-');
        entries.emplace(std::move(id), path);
    }
    return entries;
}

std::optional<std::string> readEntry(const fs::path& path, std::string* failure = nullptr) {
    auto text = bridge::SupportFolder::readFile(path, maxEntryBytes);
    if (!text) {
        if (failure) {
            *failure = text.error().message();
        }
        return std::nullopt;
    }
    return std::move(text).value();
}

std::string failedToOpen(const std::string& name, const std::string& why) {
    return "Couldn't open " + name + ": " + why;
}

// $TERMINAL when it names a program that is installed, else Debian's choice of terminal.
QString terminalProgram() {
    const QString chosen = qEnvironmentVariable("TERMINAL");
    if (!chosen.isEmpty()) {
        const QString found = QStandardPaths::findExecutable(chosen);
        if (!found.isEmpty()) {
            return found;
        }
    }
    return QStandardPaths::findExecutable(QStringLiteral("x-terminal-emulator"));
}

bool startDetached(const Command& command) {
    QStringList arguments;
    for (const std::string& argument : command.arguments) {
        arguments.push_back(QString::fromStdString(argument));
    }
    return QProcess::startDetached(QString::fromStdString(command.program), arguments,
                                   command.workingDirectory
                                       ? QString::fromStdString(command.workingDirectory->string())
                                       : QString());
}

} // namespace

fs::path projectsFolder(const std::optional<std::string>& stored) {
    std::error_code error;
    if (stored && fs::is_directory(*stored, error)) {
        return *stored;
    }
    const fs::path home = homeFolder();
    for (const char* name :
         {"Developer", "Projects", "Code", "src", "Documents/GitHub", "Documents"}) {
        if (fs::is_directory(home / name, error)) {
            return home / name;
        }
    }
    return home;
}

std::vector<std::string> listProjects(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code error;
    fs::directory_iterator it(folder, error);
    for (; !error && it != fs::directory_iterator(); it.increment(error)) {
        std::string name = it->path().filename().string();
        // A link to a folder is listed: it opens as that folder.
        std::error_code statusError;
        if (name.starts_with('.') || !it->is_directory(statusError)) {
            continue;
        }
        names.push_back(std::move(name));
    }
    if (error) {
        return {};
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<InstalledApp> installedApps() {
    // A later folder's entry of the same id replaces an earlier one (so a user's copy marked
    // hidden hides the system's), and then a later app of the same name an earlier one.
    std::map<std::string, std::pair<std::size_t, fs::path>> byId;
    const std::vector<fs::path> folders = applicationFolders();
    for (std::size_t rank = 0; rank < folders.size(); ++rank) {
        for (auto& [id, path] : entriesIn(folders[rank])) {
            byId[id] = {rank, std::move(path)};
        }
    }
    std::vector<std::pair<std::size_t, std::string>> order;
    for (const auto& [id, entry] : byId) {
        order.emplace_back(entry.first, id);
    }
    std::sort(order.begin(), order.end());

    std::vector<InstalledApp> apps;
    std::map<std::string, std::size_t> byName;
    for (const auto& [rank, id] : order) {
        const fs::path& path = byId[id].second;
        const std::optional<std::string> text = readEntry(path);
        const std::optional<std::string> name =
            text ? platform::DesktopEntries::shownName(*text) : std::nullopt;
        if (!name) {
            continue;
        }
        if (auto known = byName.find(*name); known != byName.end()) {
            apps[known->second].desktopFile = path;
        } else {
            byName.emplace(*name, apps.size());
            apps.push_back({*name, path});
        }
    }
    return apps;
}

ActionResult openURL(const std::string& text) {
    const QUrl url(QString::fromStdString(text), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        return {"That isn't a web address I can open.", true};
    }
    platform::openInWebBrowser(url);
    const QString host = url.host(QUrl::FullyEncoded);
    return {"Opened " + (host.isEmpty() ? text : host.toStdString()) + ".", false};
}

ActionResult openApp(const std::string& name) {
    const std::vector<InstalledApp> apps = installedApps();
    std::vector<std::string> names;
    names.reserve(apps.size());
    for (const InstalledApp& app : apps) {
        names.push_back(app.name);
    }
    if (const std::optional<std::string> chosen = NameMatch::bestApp(name, names)) {
        const auto app = std::find_if(apps.begin(), apps.end(),
                                      [&](const InstalledApp& a) { return a.name == *chosen; });
        std::string failure;
        const std::optional<std::string> entry = readEntry(app->desktopFile, &failure);
        if (!entry) {
            return {failedToOpen(*chosen, failure), true};
        }
        if (const std::optional<std::string> error = platform::DesktopEntries::launch(*entry)) {
            return {failedToOpen(*chosen, *error), true};
        }
        return {"Opened " + *chosen + ".", false};
    }
    if (const std::optional<std::string> site = NameMatch::knownSite(name)) {
        return openURL(*site);
    }
    return {"I couldn't find an app called " + name + ".", true};
}

ActionResult startClaude(const std::string& project, const std::optional<std::string>& prompt,
                         const fs::path& projectsFolder) {
    const std::optional<std::string> chosen =
        NameMatch::bestProject(project, listProjects(projectsFolder));
    if (!chosen) {
        return {"I couldn't find a project called " + project + ".", true};
    }
    const QString terminal = terminalProgram();
    if (terminal.isEmpty() || !startDetached(TerminalScript::newWindow(
                                  projectsFolder / *chosen, prompt, terminal.toStdString()))) {
        return {"I couldn't open a terminal. Install one, or set TERMINAL to yours.", true};
    }
    return {"Started Claude in " + *chosen + ".", false};
}

} // namespace pelu::assistant::DesktopActions
