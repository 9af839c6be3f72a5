#include "bridge/HooksInstaller.h"

#include "bridge/Calendar.h"
#include "bridge/SupportFolder.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pelu::bridge {

namespace fs = std::filesystem;

namespace {

using Failure = HooksInstaller::Failure;

constexpr unsigned newFileMode = 0600;
// Reads and changes of a file that its agent keeps rewriting, before Pelu gives up.
constexpr int changeAttempts = 3;
// Backups within one second: the first name, then "-2" up to this.
constexpr int backupNamesPerSecond = 100;
// Codex cuts the time of its session-ending hook to this and warns about it on every run.
constexpr int codexSessionEndTimeoutSeconds = 3;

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

// One reading of a settings file: what it held and which version of the file it was.
struct Reading {
    Json object;
    std::string content; // the bytes read, which a backup keeps
    SupportFolder::FileStamp stamp;
    JsonRewriteLoss loss = JsonRewriteLoss::none;
};

std::string fileNameOf(const fs::path& file) {
    return file.filename().string();
}

// Why a file whose rewrite would lose something is left alone.
Failure refusal(const fs::path& file, JsonRewriteLoss loss) {
    if (loss == JsonRewriteLoss::repeatedKey) {
        return Failure::unreadable(fileNameOf(file) + " names a key twice, so I left it alone.");
    }
    return Failure::unreadable(fileNameOf(file) +
                               " holds a number I can't write back exactly, so I left it alone.");
}

// The stamp is taken before the bytes are read, so a write in between shows as a change.
pelu::Expected<Reading, Failure> readSettings(const fs::path& file) {
    pelu::Expected<SupportFolder::FileStamp, std::error_code> stamp = SupportFolder::stampOf(file);
    if (!stamp) {
        return Failure::unreadable(stamp.error().message());
    }
    if (!stamp->exists) {
        return Reading{Json::object(), {}, *stamp};
    }
    pelu::Expected<std::string, std::error_code> content = SupportFolder::readFile(file);
    if (!content) {
        return Failure::unreadable(content.error().message());
    }
    if (content->empty()) {
        return Reading{Json::object(), {}, *stamp};
    }
    DecodedJson decoded = decodeJsonForRewrite(*content);
    if (!decoded.value && decoded.loss == JsonRewriteLoss::number) {
        return refusal(file, decoded.loss);
    }
    // Like the platform's reader without options, a lone scalar is not taken as JSON text.
    if (!decoded.value || !(decoded.value->is_object() || decoded.value->is_array())) {
        return Failure::unreadable(fileNameOf(file) + " isn't valid JSON, so I left it alone.");
    }
    if (!decoded.value->is_object()) {
        return Failure::notAnObject();
    }
    return Reading{std::move(*decoded.value), std::move(content).value(), *stamp, decoded.loss};
}

Failure backupFailure(const fs::path& file, const std::error_code& error) {
    return Failure::writeFailed("Couldn't back up " + fileNameOf(file) + ": " + error.message());
}

// Writes the content under the first backup name for the time that no file has taken yet.
HooksInstaller::Result backUpContent(const HooksInstaller& installer, const std::string& content,
                                     TimePoint now, const QTimeZone& timeZone) {
    const fs::path first =
        installer.settingsFile.parent_path() / installer.backupName(now, timeZone);
    // The copy is as private as the original.
    const unsigned mode = modeOf(installer.settingsFile).value_or(newFileMode);
    const pelu::Expected<fs::path, std::error_code> backup =
        SupportFolder::takeNumberedName(first, backupNamesPerSecond, [&](const fs::path& name) {
            return SupportFolder::writeExclusively(content, name, mode);
        });
    if (!backup) {
        return backupFailure(installer.settingsFile, backup.error());
    }
    return HooksInstaller::Backup(*backup);
}

// Writes the object at the file (at its target when it is a symbolic link), keeping the
// file's mode. With `expected`, only over that version of the file: `changedMeanwhile` tells
// that another one was found there, which is left as it is.
std::optional<Failure> writeObject(const fs::path& settingsFile, const Json& object,
                                   const SupportFolder::FileStamp* expected,
                                   bool& changedMeanwhile) {
    changedMeanwhile = false;
    std::string bytes;
    try {
        bytes = object.dump(2, ' ', false, Json::error_handler_t::strict);
    } catch (const Json::exception& error) {
        return Failure::writeFailed(error.what());
    }
    const std::error_code written =
        SupportFolder::writeThroughLinks(bytes, settingsFile, newFileMode, expected);
    if (expected && written == std::errc::operation_canceled) {
        changedMeanwhile = true;
    }
    if (written) {
        return Failure::writeFailed(written.message());
    }
    return std::nullopt;
}

// How a change edits the object read; false when there is nothing to change.
using Edit = std::function<bool(Json& object)>;
// A step of a change after the backup and before the write; a failure ends the change.
using Step = std::function<std::optional<Failure>()>;

// Reads the file, edits the object, backs the file up and writes the object back over the
// version read. When the agent wrote the file in the meantime, that backup goes and all of it
// is done again from the new version, a few times at most.
HooksInstaller::Result rewrite(const HooksInstaller& installer, TimePoint now,
                               const QTimeZone& timeZone, const Edit& edit,
                               const Step& afterBackup = {}) {
    const fs::path& file = installer.settingsFile;
    for (int attempt = 1;; ++attempt) {
        pelu::Expected<Reading, Failure> reading = readSettings(file);
        if (!reading) {
            return reading.error();
        }
        Json object = std::move(reading.value().object);
        if (!edit(object)) {
            return HooksInstaller::Backup();
        }
        if (reading->loss != JsonRewriteLoss::none) {
            return refusal(file, reading->loss);
        }
        HooksInstaller::Result backedUp =
            reading->stamp.exists ? backUpContent(installer, reading->content, now, timeZone)
                                  : HooksInstaller::Result(HooksInstaller::Backup());
        if (!backedUp) {
            return backedUp;
        }
        if (afterBackup) {
            if (std::optional<Failure> failure = afterBackup()) {
                return *failure;
            }
        }
        if (installer.beforeReplacing) {
            installer.beforeReplacing();
        }
        bool changedMeanwhile = false;
        std::optional<Failure> failure =
            writeObject(file, object, &reading->stamp, changedMeanwhile);
        if (!changedMeanwhile) {
            return failure ? HooksInstaller::Result(*failure) : backedUp;
        }
        // The backup holds a version of the file that was never changed.
        if (*backedUp) {
            std::error_code ignored;
            fs::remove(**backedUp, ignored);
        }
        if (attempt == changeAttempts) {
            return Failure::writeFailed(fileNameOf(file) +
                                        " kept changing while I worked on it, so I left it alone.");
        }
    }
}

} // namespace

HooksInstaller::HooksInstaller(Agent agent)
    : settingsFile(homeDirectory() / fs::path(layout(agent).settingsPath)),
      hookCommand(SupportFolder::hookBinaryFile().string()), agent(agent) {}

HooksInstaller::HooksInstaller(fs::path settingsFile, std::string hookCommand, Agent agent)
    : settingsFile(std::move(settingsFile)), hookCommand(std::move(hookCommand)), agent(agent) {}

bool HooksInstaller::operator==(const HooksInstaller& other) const {
    return settingsFile == other.settingsFile && hookCommand == other.hookCommand &&
           agent == other.agent;
}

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
    pelu::Expected<Reading, Failure> reading = readSettings(settingsFile);
    if (!reading) {
        return reading.error();
    }
    return std::move(reading.value().object);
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
    // The content, not the file: a linked settings file is backed up as what it holds.
    pelu::Expected<std::string, std::error_code> content = SupportFolder::readFile(settingsFile);
    if (!content) {
        return backupFailure(settingsFile, content.error());
    }
    return backUpContent(*this, *content, now, timeZone);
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

Json HooksInstaller::hookEntry(std::string_view event, std::string_view commandLine,
                               bool isPermission) const {
    const std::string command(commandLine);
    const auto group = [](Json inner) {
        return Json{{"matcher", ""}, {"hooks", Json::array({std::move(inner)})}};
    };
    switch (agent) {
    case Agent::claude:
        return group(isPermission
                         ? Json{{"type", "command"}, {"command", command}, {"timeout", 600}}
                         : Json{{"type", "command"}, {"command", command}, {"async", true}});
    case Agent::codex: {
        const int timeout = isPermission            ? 600
                            : event == "SessionEnd" ? codexSessionEndTimeoutSeconds
                                                    : 5;
        return group(Json{{"type", "command"}, {"command", command}, {"timeout", timeout}});
    }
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
    bool changedMeanwhile = false;
    return writeObject(settingsFile, object, nullptr, changedMeanwhile);
}

HooksInstaller::Result HooksInstaller::install(TimePoint now, const QTimeZone& timeZone) const {
    return rewrite(*this, now, timeZone, [this](Json& object) {
        const Json* existing = member(object, "hooks");
        Json hooks =
            removingOurHooks(existing && existing->is_object() ? *existing : Json::object());
        const Layout& row = layout(agent);
        const auto add = [&](std::string_view event, bool isPermission) {
            const std::string key(event);
            Json entries =
                hooks.contains(key) && hooks[key].is_array() ? hooks[key] : Json::array();
            entries.push_back(hookEntry(event, commandLine(event, isPermission), isPermission));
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
        return true;
    });
}

HooksInstaller::Result HooksInstaller::uninstall(TimePoint now, const QTimeZone& timeZone) const {
    return rewrite(*this, now, timeZone, [](Json& object) {
        if (installedCommands(object).empty()) {
            return false;
        }
        Json hooks = removingOurHooks(object["hooks"]);
        if (hooks.empty()) {
            object.erase("hooks");
        } else {
            object["hooks"] = std::move(hooks);
        }
        return true;
    });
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
    Json previous;
    const auto edit = [&](Json& object) {
        const Json* current = member(object, "statusLine");
        if (current && isOurStatusLine(*current)) {
            return false;
        }
        previous = current && current->is_object() ? *current : Json::object();
        Json statusLine = previous;
        statusLine["type"] = "command";
        statusLine["command"] = quotedHookCommand() + " statusline";
        object["statusLine"] = std::move(statusLine);
        return true;
    };
    const auto savePrevious = [&]() -> std::optional<Failure> {
        // The saved line lives in the support folder, which may not exist yet.
        std::error_code ignored;
        fs::create_directories(previousFile.parent_path(), ignored);
        if (previousFile.parent_path() == SupportFolder::directory()) {
            SupportFolder::securePermissions();
        }
        if (std::error_code error =
                SupportFolder::writePrivately(compactWithEscapedSlashes(previous), previousFile)) {
            return Failure::writeFailed("Couldn't save your status line: " + error.message());
        }
        return std::nullopt;
    };
    return rewrite(*this, now, timeZone, edit, savePrevious);
}

HooksInstaller::Result HooksInstaller::removeStatusLine(const fs::path& previousFile, TimePoint now,
                                                        const QTimeZone& timeZone) const {
    bool removing = false;
    Result result = rewrite(*this, now, timeZone, [&](Json& object) {
        const Json* current = member(object, "statusLine");
        removing = current && isOurStatusLine(*current);
        if (!removing) {
            return false;
        }
        pelu::Expected<std::string, std::error_code> saved = SupportFolder::readFile(previousFile);
        const Json previous =
            saved ? decodedOrEmpty(*saved, Json::value_t::object) : Json(Json::object());
        if (previous.empty()) {
            object.erase("statusLine");
        } else {
            object["statusLine"] = previous;
        }
        return true;
    });
    if (result && removing) {
        std::error_code ignored;
        fs::remove(previousFile, ignored);
    }
    return result;
}

} // namespace pelu::bridge
