#pragma once

#include "bridge/Agent.h"
#include "bridge/Expected.h"
#include "bridge/Json.h"
#include "bridge/Time.h"

#include <QTimeZone>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelu::bridge {

// Adds Pelu's hook entries to one agent's hook configuration file and takes exactly them out
// again, leaving everything else in the file as the user had it; also takes over Claude's
// status line and gives it back. Every change is preceded by a backup of the file beside it
// ("<file>.pelu-backup-yyyyMMddHHmmss", local time, then "-2", "-3"... within one second; a
// backup is never replaced), and every write is atomic and keeps the file's mode. A settings
// file that is a symbolic link stays one: it is backed up by its content and written at its
// target.
//
// A file whose rewrite would change a value that isn't Pelu's (a number printed otherwise, a
// key named twice) is left alone, with a sentence saying why. The agents write their files
// whenever they like: a change is made over the very file it read, or read and made again.
//
// A plain value, one per agent and per operation; the home folder is read from $HOME when it
// is built. All file work is synchronous, on the caller's thread.
struct HooksInstaller {
    // The one error of the installer.
    struct Failure {
        enum class Kind {
            unreadable,  // the file can't be read, isn't JSON, or can't be written back as it is
            writeFailed, // a backup or a write failed, or the file kept changing meanwhile
            notAnObject, // valid JSON whose top level is not an object
        };
        Kind kind = Kind::unreadable;
        std::string message; // empty for notAnObject

        static Failure unreadable(std::string message) {
            return {Kind::unreadable, std::move(message)};
        }
        static Failure writeFailed(std::string message) {
            return {Kind::writeFailed, std::move(message)};
        }
        static Failure notAnObject() { return {Kind::notAnObject, {}}; }

        bool operator==(const Failure&) const = default;
    };

    // Where a backup was made, or nothing when nothing was changed (or there was no file).
    using Backup = std::optional<std::filesystem::path>;
    using Result = pelu::Expected<Backup, Failure>;

    // What Pelu knows of one agent's hook configuration.
    struct Layout {
        std::string_view settingsPath;                   // from the home folder
        bool hasVersion = false;                         // the file carries a top-level "version"
        std::vector<std::string_view> events;            // hooked, in this order
        std::optional<std::string_view> permissionEvent; // the event of permission requests

        bool operator==(const Layout&) const = default;
    };

    std::filesystem::path settingsFile; // the agent's hook configuration file
    std::string hookCommand;            // absolute path of the installed hook program
    Agent agent = Agent::claude;
    // Called in every change after the file is read and backed up, just before the new
    // content is written: where a test plays an agent writing at that moment.
    std::function<void()> beforeReplacing;

    // Fills the fields for the agent from $HOME.
    explicit HooksInstaller(Agent agent);
    HooksInstaller(std::filesystem::path settingsFile, std::string hookCommand, Agent agent);

    static const Layout& layout(Agent agent);

    // True when the agent's folder in the home folder (".claude", ".codex", ...) exists.
    bool isAgentPresent() const;

    // The file's top-level object: an empty object when the file is missing or has 0 bytes.
    // A file that a change would refuse for what its rewrite would lose is still read.
    pelu::Expected<Json, Failure> readConfig() const;

    // Copies the file's content beside it under the first free backup name for `now` in
    // `timeZone`, keeping its mode. Nothing when the file does not exist.
    Result backup(TimePoint now, const QTimeZone& timeZone = QTimeZone::systemTimeZone()) const;
    // "<file name>.pelu-backup-yyyyMMddHHmmss", the first backup's name in that second.
    std::string backupName(TimePoint now,
                           const QTimeZone& timeZone = QTimeZone::systemTimeZone()) const;

    // The hook program's path quoted for the shell, as every command line begins.
    std::string quotedHookCommand() const;
    // The command line the agent runs for `event`: the quoted path, the agent word (all but
    // Claude), "event" or "permission", and for Copilot the event's name, which its payloads
    // do not always carry.
    std::string commandLine(std::string_view event, bool isPermission) const;
    // One of Pelu's entries under `event` in the agent's shape (a group holding one entry, or
    // a flat entry).
    Json hookEntry(std::string_view event, std::string_view commandLine, bool isPermission) const;

    // Writes the object, pretty-printed with sorted keys, atomically at the file (at its
    // target when it is a symbolic link), keeping the file's mode (0600 for a new file).
    std::optional<Failure> writeConfig(const Json& object) const;

    // Puts Pelu's entries last under each hooked event, replacing any from before. The backup
    // made, none when the file did not exist.
    Result install(TimePoint now, const QTimeZone& timeZone = QTimeZone::systemTimeZone()) const;
    // Takes Pelu's entries out; none when there is no file or no entry of Pelu's in it.
    Result uninstall(TimePoint now, const QTimeZone& timeZone = QTimeZone::systemTimeZone()) const;

    // The command text of an entry: its "command" string, else its "bash" string.
    static std::optional<std::string> commandOf(const Json& entry);
    // True for an entry whose command text contains "pelu-hook".
    static bool isOurs(const Json& entry);
    // The command texts of Pelu's entries under the object's "hooks", in no defined order.
    static std::vector<std::string> installedCommands(const Json& object);
    // The hooks object without Pelu's entries; groups and events left empty are dropped.
    static Json removingOurHooks(const Json& hooks);

    // Claude's status line (used on the Claude installer only).
    // True when "statusLine" runs the hook program; false on any failure to read.
    bool hasOurStatusLine() const;
    // Saves the user's status line to `previousFile` and makes the hook program the status
    // line, keeping the user's other members; none when ours is already there.
    Result installStatusLine(const std::filesystem::path& previousFile, TimePoint now,
                             const QTimeZone& timeZone = QTimeZone::systemTimeZone()) const;
    // Puts the saved status line back (or none) and deletes `previousFile`; none when the
    // status line is not ours.
    Result removeStatusLine(const std::filesystem::path& previousFile, TimePoint now,
                            const QTimeZone& timeZone = QTimeZone::systemTimeZone()) const;
    // True when the status line object's command runs the hook program.
    static bool isOurStatusLine(const Json& statusLine);

    // The same file, program and agent.
    bool operator==(const HooksInstaller& other) const;
};

} // namespace pelu::bridge
