#include "HooksInstaller.h"

#include "Calendar.h"
#include "SupportFolder.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pelu::bridge {

namespace fs = std::filesystem;

namespace {

using Failure = HooksInstaller::Failure;

constexpr unsigned newFileMode = 0600;

fs::path homeDirectory() {
    // The support folder is the home folder + ".pelu", read from $HOME on every call.
    return SupportFolder::directory().parent_path();
}

// Whether anything (following links) is at the path: nullopt when that can't be told.
std::optional<bool> fileExists(const fs::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0) {
        return true;
    }
    if (errno == ENOENT || errno == ENOTDIR) {
        return false;
    }
    return std::nullopt;
}

using SupportFolder::followingLinks;
using SupportFolder::modeOf;

bool isArrayOfObjects(const Json& value) {
    if (!value.is_array()) {
        return false;
    }
    for (const Json& element : value) {
        if (!element.is_object()) {
            return false;
        }
    }
    return true;
}

// The inner entries of a group: an entry whose "hooks" is an array of objects.
const Json* groupEntries(const Json& entry) {
    const Json* inner = member(entry, "hooks");
    return inner && isArrayOfObjects(*inner) ? inner : nullptr;
}

// The shell form of a path: in single quotes, each single quote written as '\''.
std::string shellQuoted(std::string_view text) {
    std::string quoted = "'";
    for (const char c : text) {
        if (c == '\'') {
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    quoted += '\'';
    return quoted;
}

// Compact JSON with sorted keys and every "/" escaped, as the saved status line is kept. A
// "/" can only stand inside a string in JSON text, where "\/" means the same.
std::string compactWithEscapedSlashes(const Json& value) {
    const std::string compact = encodeCompact(value);
    std::string escaped;
    escaped.reserve(compact.size());
    for (const char c : compact) {
        if (c == '/') {
            escaped += '\\';
        }
        escaped += c;
    }
    return escaped;
}

constexpr std::string_view statusLineMarker = "pelu-hook' statusline";

} // namespace

HooksInstaller::HooksInstaller(Agent agent)
    : settingsFile(homeDirectory() / fs::path(layout(agent).settingsPath)),
      hookCommand(SupportFolder::hookBinaryFile().string()), agent(agent) {}

HooksInstaller::HooksInstaller(fs::path settingsFile, std::string hookCommand, Agent agent)
    : settingsFile(std::move(settingsFile)), hookCommand(std::move(hookCommand)), agent(agent) {}

const HooksInstaller::Layout& HooksInstaller::layout(Agent agent) {
    static const Layout claude{".claude/settings.json",
                               false,
                               {"SessionStart", "UserPromptSubmit", "PostToolUse",
                                "PostToolUseFailure", "Notification", "Stop", "SessionEnd"},
                               "PermissionRequest"};
    static const Layout codex{
        ".codex/hooks.json",
        false,
        {"SessionStart", "UserPromptSubmit", "PostToolUse", "Stop", "SessionEnd"},
        "PermissionRequest"};
    static const Layout copilot{
        ".copilot/hooks/pelu.json",
        true,
        {"sessionStart", "userPromptSubmitted", "postToolUse", "agentStop", "sessionEnd"},
        "permissionRequest"};
    static const Layout gemini{
        ".gemini/settings.json",
        false,
        {"SessionStart", "BeforeAgent", "AfterTool", "AfterAgent", "Notification", "SessionEnd"},
        std::nullopt};
    static const Layout cursor{".cursor/hooks.json",
                               true,
                               {"sessionStart", "postToolUse", "afterAgentResponse", "sessionEnd"},
                               std::nullopt};
    switch (agent) {
    case Agent::claude:
        return claude;
    case Agent::codex:
        return codex;
    case Agent::copilot:
        return copilot;
    case Agent::gemini:
        return gemini;
    case Agent::cursor:
        return cursor;
    }
    return claude;
}

bool HooksInstaller::isAgentPresent() const {
    const fs::path relative(layout(agent).settingsPath);
    return fileExists(homeDirectory() / *relative.begin()).value_or(false);
}

pelu::Expected<Json, Failure> HooksInstaller::readConfig() const {
    if (fileExists(settingsFile) == false) {
        return Json::object();
    }
    pelu::Expected<std::string, std::error_code> content = SupportFolder::readFile(settingsFile);
    if (!content) {
        return Failure::unreadable(content.error().message());
    }
    if (content->empty()) {
        return Json::object();
    }
    // JSON text never holds a zero byte, but the reader takes one as the end of the text:
    // whatever follows it would be lost by a rewrite.
    const bool holdsZero = content->find('\0') != std::string::npos;
    std::optional<Json> value = holdsZero ? std::nullopt : decodeJson(*content);
    // Like the platform's reader without options, a lone scalar is not taken as JSON text.
    if (!value || !(value->is_object() || value->is_array())) {
        return Failure::unreadable(settingsFile.filename().string() +
                                   " isn't valid JSON, so I left it alone.");
    }
    if (!value->is_object()) {
        return Failure::notAnObject();
    }
    return std::move(*value);
}

std::string HooksInstaller::backupName(TimePoint now, const QTimeZone& timeZone) const {
    const Calendar calendar{timeZone, QLocale::c()};
    return settingsFile.filename().string() + ".pelu-backup-" +
           calendar.local(now).toString(QStringLiteral("yyyyMMddHHmmss")).toStdString();
}

HooksInstaller::Result HooksInstaller::backup(TimePoint now, const QTimeZone& timeZone) const {
    if (fileExists(settingsFile) == false) {
        return Backup();
    }
    const auto failed = [&](const std::error_code& error) {
        return Failure::writeFailed("Couldn't back up " + settingsFile.filename().string() + ": " +
                                    error.message());
    };
    // The content, not the file: a linked settings file is backed up as what it holds, and
    // the copy is as private as the original.
    pelu::Expected<std::string, std::error_code> content = SupportFolder::readFile(settingsFile);
    if (!content) {
        return failed(content.error());
    }
    const fs::path target = settingsFile.parent_path() / backupName(now, timeZone);
    const unsigned mode = modeOf(settingsFile).value_or(newFileMode);
    if (std::error_code error = SupportFolder::writeAtomically(*content, target, mode)) {
        return failed(error);
    }
    return Backup(target);
}

std::string HooksInstaller::quotedHookCommand() const {
    return shellQuoted(hookCommand);
}

std::string HooksInstaller::commandLine(std::string_view event, bool isPermission) const {
    std::string line = quotedHookCommand();
    if (agent != Agent::claude) {
        line += ' ';
        line += rawValue(agent);
    }
    line += isPermission ? " permission" : " event";
    if (agent == Agent::copilot) {
        line += ' ';
        line += event;
    }
    return line;
}

Json HooksInstaller::hookEntry(std::string_view commandLine, bool isPermission) const {
    const std::string command(commandLine);
    const auto group = [](Json inner) {
        return Json{{"matcher", ""}, {"hooks", Json::array({std::move(inner)})}};
    };
    switch (agent) {
    case Agent::claude:
        return group(isPermission
                         ? Json{{"type", "command"}, {"command", command}, {"timeout", 600}}
                         : Json{{"type", "command"}, {"command", command}, {"async", true}});
    case Agent::codex:
        return group(
            Json{{"type", "command"}, {"command", command}, {"timeout", isPermission ? 600 : 5}});
    case Agent::copilot:
        return Json{{"type", "command"}, {"bash", command}, {"timeoutSec", isPermission ? 600 : 5}};
    case Agent::gemini:
        return group(
            Json{{"name", "pelu"}, {"type", "command"}, {"command", command}, {"timeout", 5000}});
    case Agent::cursor:
        return Json{{"type", "command"}, {"command", command}, {"timeout", 5}};
    }
    return Json::object();
}

std::optional<Failure> HooksInstaller::writeConfig(const Json& object) const {
    std::string bytes;
    try {
        bytes = object.dump(2, ' ', false, Json::error_handler_t::strict);
    } catch (const Json::exception& error) {
        return Failure::writeFailed(error.what());
    }
    pelu::Expected<fs::path, std::error_code> target = followingLinks(settingsFile);
    if (!target) {
        return Failure::writeFailed(target.error().message());
    }
    std::error_code error;
    fs::create_directories(target->parent_path(), error);
    if (error) {
        return Failure::writeFailed(error.message());
    }
    const unsigned mode = modeOf(*target).value_or(newFileMode);
    if (std::error_code written = SupportFolder::writeAtomically(bytes, *target, mode)) {
        return Failure::writeFailed(written.message());
    }
    return std::nullopt;
}

HooksInstaller::Result HooksInstaller::install(TimePoint now, const QTimeZone& timeZone) const {
    pelu::Expected<Json, Failure> config = readConfig();
    if (!config) {
        return config.error();
    }
    Result backedUp = backup(now, timeZone);
    if (!backedUp) {
        return backedUp;
    }
    Json object = std::move(config).value();
    const Json* existing = member(object, "hooks");
    Json hooks = removingOurHooks(existing && existing->is_object() ? *existing : Json::object());

    const Layout& row = layout(agent);
    const auto add = [&](std::string_view event, bool isPermission) {
        const std::string key(event);
        Json entries = hooks.contains(key) && hooks[key].is_array() ? hooks[key] : Json::array();
        entries.push_back(hookEntry(commandLine(event, isPermission), isPermission));
        hooks[key] = std::move(entries);
    };
    for (std::string_view event : row.events) {
        add(event, false);
    }
    if (row.permissionEvent) {
        add(*row.permissionEvent, true);
    }
    object["hooks"] = std::move(hooks);
    if (row.hasVersion && !object.contains("version")) {
        object["version"] = 1;
    }
    if (std::optional<Failure> failure = writeConfig(object)) {
        return *failure;
    }
    return backedUp;
}

HooksInstaller::Result HooksInstaller::uninstall(TimePoint now, const QTimeZone& timeZone) const {
    if (fileExists(settingsFile) == false) {
        return Backup();
    }
    pelu::Expected<Json, Failure> config = readConfig();
    if (!config) {
        return config.error();
    }
    if (installedCommands(*config).empty()) {
        return Backup();
    }
    Result backedUp = backup(now, timeZone);
    if (!backedUp) {
        return backedUp;
    }
    Json object = std::move(config).value();
    Json hooks = removingOurHooks(object["hooks"]);
    if (hooks.empty()) {
        object.erase("hooks");
    } else {
        object["hooks"] = std::move(hooks);
    }
    if (std::optional<Failure> failure = writeConfig(object)) {
        return *failure;
    }
    return backedUp;
}

std::optional<std::string> HooksInstaller::commandOf(const Json& entry) {
    if (const std::string* command = stringMember(entry, "command")) {
        return *command;
    }
    return optionalString(entry, "bash");
}

bool HooksInstaller::isOurs(const Json& entry) {
    const std::optional<std::string> command = commandOf(entry);
    return command && command->find("pelu-hook") != std::string::npos;
}

// An event's array may hold things other than objects when the user's file is odd; Pelu's
// entries in it are still found and taken out, and everything else stays where it is.
std::vector<std::string> HooksInstaller::installedCommands(const Json& object) {
    std::vector<std::string> commands;
    const Json* hooks = member(object, "hooks");
    if (!hooks || !hooks->is_object()) {
        return commands;
    }
    const auto take = [&](const Json& entry) {
        if (isOurs(entry)) {
            commands.push_back(*commandOf(entry));
        }
    };
    for (const Json& entries : *hooks) {
        if (!entries.is_array()) {
            continue;
        }
        for (const Json& entry : entries) {
            if (!entry.is_object()) {
                continue;
            }
            if (const Json* inner = groupEntries(entry)) {
                for (const Json& innerEntry : *inner) {
                    take(innerEntry);
                }
            } else {
                take(entry);
            }
        }
    }
    return commands;
}

Json HooksInstaller::removingOurHooks(const Json& hooks) {
    Json result = Json::object();
    if (!hooks.is_object()) {
        return result;
    }
    for (const auto& [event, entries] : hooks.items()) {
        if (!entries.is_array()) {
            result[event] = entries;
            continue;
        }
        Json kept = Json::array();
        for (const Json& entry : entries) {
            if (!entry.is_object()) {
                kept.push_back(entry);
            } else if (const Json* inner = groupEntries(entry)) {
                Json theirs = Json::array();
                for (const Json& innerEntry : *inner) {
                    if (!isOurs(innerEntry)) {
                        theirs.push_back(innerEntry);
                    }
                }
                if (!theirs.empty()) {
                    Json group = entry;
                    group["hooks"] = std::move(theirs);
                    kept.push_back(std::move(group));
                }
            } else if (!isOurs(entry)) {
                kept.push_back(entry);
            }
        }
        if (!kept.empty()) {
            result[event] = std::move(kept);
        }
    }
    return result;
}

bool HooksInstaller::isOurStatusLine(const Json& statusLine) {
    if (!statusLine.is_object()) {
        return false;
    }
    const std::optional<std::string> command = commandOf(statusLine);
    return command && command->find(statusLineMarker) != std::string::npos;
}

bool HooksInstaller::hasOurStatusLine() const {
    pelu::Expected<Json, Failure> config = readConfig();
    if (!config) {
        return false;
    }
    const Json* statusLine = member(*config, "statusLine");
    return statusLine && isOurStatusLine(*statusLine);
}

HooksInstaller::Result HooksInstaller::installStatusLine(const fs::path& previousFile,
                                                         TimePoint now,
                                                         const QTimeZone& timeZone) const {
    pelu::Expected<Json, Failure> config = readConfig();
    if (!config) {
        return config.error();
    }
    const Json* current = member(*config, "statusLine");
    if (current && isOurStatusLine(*current)) {
        return Backup();
    }
    Result backedUp = backup(now, timeZone);
    if (!backedUp) {
        return backedUp;
    }
    Json statusLine = current && current->is_object() ? *current : Json::object();
    // The saved line lives in the support folder, which may not exist yet.
    std::error_code ignored;
    fs::create_directories(previousFile.parent_path(), ignored);
    if (previousFile.parent_path() == SupportFolder::directory()) {
        SupportFolder::securePermissions();
    }
    if (std::error_code error =
            SupportFolder::writePrivately(compactWithEscapedSlashes(statusLine), previousFile)) {
        return Failure::writeFailed("Couldn't save your status line: " + error.message());
    }
    statusLine["type"] = "command";
    statusLine["command"] = quotedHookCommand() + " statusline";
    Json object = std::move(config).value();
    object["statusLine"] = std::move(statusLine);
    if (std::optional<Failure> failure = writeConfig(object)) {
        return *failure;
    }
    return backedUp;
}

HooksInstaller::Result HooksInstaller::removeStatusLine(const fs::path& previousFile, TimePoint now,
                                                        const QTimeZone& timeZone) const {
    pelu::Expected<Json, Failure> config = readConfig();
    if (!config) {
        return config.error();
    }
    const Json* current = member(*config, "statusLine");
    if (!current || !isOurStatusLine(*current)) {
        return Backup();
    }
    Result backedUp = backup(now, timeZone);
    if (!backedUp) {
        return backedUp;
    }
    pelu::Expected<std::string, std::error_code> saved = SupportFolder::readFile(previousFile);
    const Json previous =
        saved ? decodedOrEmpty(*saved, Json::value_t::object) : Json(Json::object());
    Json object = std::move(config).value();
    if (previous.empty()) {
        object.erase("statusLine");
    } else {
        object["statusLine"] = previous;
    }
    if (std::optional<Failure> failure = writeConfig(object)) {
        return *failure;
    }
    std::error_code ignored;
    fs::remove(previousFile, ignored);
    return backedUp;
}

} // namespace pelu::bridge
