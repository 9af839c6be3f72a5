// The hooks installer against real files in a home folder of each test's own.

#include "bridge/HooksInstaller.h"

#include "HooksInstallerFixture.h"
#include "bridge/SupportFolder.h"
#include "support/Process.h"

#include <QDateTime>
#include <cerrno>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pelu::bridge::test {
namespace {

using Failure = HooksInstaller::Failure;

// A compact JSON literal with "@HOOK@" standing for the quoted hook program.
Json expand(std::string text, const std::string& quotedHook) {
    // 6 is the length of "@HOOK@". The path goes into the JSON text unescaped, so it must hold no
    // double quote or backslash, and it must not contain the mark itself, or the loop would not
    // end.
    for (std::size_t at; (at = text.find("@HOOK@")) != std::string::npos;) {
        text.replace(at, 6, quotedHook);
    }
    std::optional<Json> value = decodeJson(text);
    // EXPECT and not ASSERT, because a fatal GoogleTest check can only be used in a function
    // returning void. After a failed parse the caller gets a null value, and the test is already
    // marked as failed.
    EXPECT_TRUE(value) << text;
    return value.value_or(Json());
}

// Takes the wording from the system, so the expected messages hold whatever text the C library has
// for an error number.
std::string errorText(int error) {
    return std::error_code(error, std::generic_category()).message();
}

class HooksInstallerTest : public HomeFolderTest {};

struct FreshCase {
    Agent agent;
    const char* file;
    std::size_t commands;
    const char* expected;
};

TEST_F(HooksInstallerTest, InstallOnAMissingFileCreatesItPrivatelyWithEveryHook) {
    // Each expected file is written out whole and compared as JSON, so a missing event, an extra
    // member or a changed timeout fails, while key order and spacing do not matter here. The
    // layout of the text has a test of its own below.
    const FreshCase cases[] = {
        {Agent::claude, ".claude/settings.json", 8, R"({"hooks":{
            "SessionStart":[{"matcher":"","hooks":[{"type":"command","command":"@HOOK@ event","async":true}]}],
            "UserPromptSubmit":[{"matcher":"","hooks":[{"type":"command","command":"@HOOK@ event","async":true}]}],
            "PostToolUse":[{"matcher":"","hooks":[{"type":"command","command":"@HOOK@ event","async":true}]}],
            "PostToolUseFailure":[{"matcher":"","hooks":[{"type":"command","command":"@HOOK@ event","async":true}]}],
            "Notification":[{"matcher":"","hooks":[{"type":"command","command":"@HOOK@ event","async":true}]}],
            "Stop":[{"matcher":"","hooks":[{"type":"command","command":"@HOOK@ event","async":true}]}],
            "SessionEnd":[{"matcher":"","hooks":[{"type":"command","command":"@HOOK@ event","async":true}]}],
            "PermissionRequest":[{"matcher":"","hooks":[{"type":"command","command":"@HOOK@ permission","timeout":600}]}]}})"},
        // Codex cuts a session-ending hook to 3 s, and warns on every run about a longer one.
        {Agent::codex, ".codex/hooks.json", 6, R"({"hooks":{
            "SessionStart":[{"matcher":"","hooks":[{"type":"command","command":"@HOOK@ codex event","timeout":5}]}],
            "UserPromptSubmit":[{"matcher":"","hooks":[{"type":"command","command":"@HOOK@ codex event","timeout":5}]}],
            "PostToolUse":[{"matcher":"","hooks":[{"type":"command","command":"@HOOK@ codex event","timeout":5}]}],
            "Stop":[{"matcher":"","hooks":[{"type":"command","command":"@HOOK@ codex event","timeout":5}]}],
            "SessionEnd":[{"matcher":"","hooks":[{"type":"command","command":"@HOOK@ codex event","timeout":3}]}],
            "PermissionRequest":[{"matcher":"","hooks":[{"type":"command","command":"@HOOK@ codex permission","timeout":600}]}]}})"},
        // Copilot's payloads may not name their event: each line does.
        {Agent::copilot, ".copilot/hooks/pelu.json", 6, R"({"version":1,"hooks":{
            "sessionStart":[{"type":"command","bash":"@HOOK@ copilot event sessionStart","timeoutSec":5}],
            "userPromptSubmitted":[{"type":"command","bash":"@HOOK@ copilot event userPromptSubmitted","timeoutSec":5}],
            "postToolUse":[{"type":"command","bash":"@HOOK@ copilot event postToolUse","timeoutSec":5}],
            "agentStop":[{"type":"command","bash":"@HOOK@ copilot event agentStop","timeoutSec":5}],
            "sessionEnd":[{"type":"command","bash":"@HOOK@ copilot event sessionEnd","timeoutSec":5}],
            "permissionRequest":[{"type":"command","bash":"@HOOK@ copilot permission permissionRequest","timeoutSec":600}]}})"},
        {Agent::gemini, ".gemini/settings.json", 6, R"({"hooks":{
            "SessionStart":[{"matcher":"","hooks":[{"name":"pelu","type":"command","command":"@HOOK@ gemini event","timeout":5000}]}],
            "BeforeAgent":[{"matcher":"","hooks":[{"name":"pelu","type":"command","command":"@HOOK@ gemini event","timeout":5000}]}],
            "AfterTool":[{"matcher":"","hooks":[{"name":"pelu","type":"command","command":"@HOOK@ gemini event","timeout":5000}]}],
            "AfterAgent":[{"matcher":"","hooks":[{"name":"pelu","type":"command","command":"@HOOK@ gemini event","timeout":5000}]}],
            "Notification":[{"matcher":"","hooks":[{"name":"pelu","type":"command","command":"@HOOK@ gemini event","timeout":5000}]}],
            "SessionEnd":[{"matcher":"","hooks":[{"name":"pelu","type":"command","command":"@HOOK@ gemini event","timeout":5000}]}]}})"},
        {Agent::cursor, ".cursor/hooks.json", 4, R"({"version":1,"hooks":{
            "sessionStart":[{"type":"command","command":"@HOOK@ cursor event","timeout":5}],
            "postToolUse":[{"type":"command","command":"@HOOK@ cursor event","timeout":5}],
            "afterAgentResponse":[{"type":"command","command":"@HOOK@ cursor event","timeout":5}],
            "sessionEnd":[{"type":"command","command":"@HOOK@ cursor event","timeout":5}]}})"},
    };
    const mode_t savedMask = ::umask(0); // a new file is private whatever the umask
    for (const FreshCase& c : cases) {
        SCOPED_TRACE(c.file);
        const HooksInstaller installer(c.agent);
        EXPECT_EQ(installer.settingsFile, home() / c.file);
        EXPECT_EQ(installer.hookCommand, (home() / ".pelu/bin/pelu-hook").string());

        HooksInstaller::Result result = installer.install(fixedNow);

        ASSERT_TRUE(result) << result.error().message;
        // Success with no path inside: there was no file before, so there was nothing to back up.
        // The caller must tell this apart from a failed result, which holds an error.
        EXPECT_EQ(*result, std::nullopt);
        const Json written = jsonOf(installer.settingsFile);
        EXPECT_EQ(written, expand(c.expected, quotedHook()));
        EXPECT_EQ(modeOf(installer.settingsFile), 0600u);
        // Ties installedCommands to the literal above: it must find one command for each hook,
        // whether the agent keeps it in a group or directly under the event, and under "bash" as
        // well as "command".
        EXPECT_EQ(HooksInstaller::installedCommands(written).size(), c.commands);
        EXPECT_TRUE(backupsOf(installer.settingsFile).empty());
        EXPECT_TRUE(hiddenFilesIn(installer.settingsFile.parent_path()).empty());
    }
    ::umask(savedMask);
}

TEST_F(HooksInstallerTest, WritesPrettyPrintedWithSortedKeysAndPlainSlashes) {
    const HooksInstaller installer(Agent::cursor);
    ASSERT_TRUE(installer.install(fixedNow));
    const std::string hook = quotedHook() + " cursor event";
    // One block serves all four events, because Cursor's command line doesn't name its event.
    // Inside it the keys are in sorted order too: command, timeout, type.
    const std::string entry = "      {\n"
                              "        \"command\": \"" +
                              hook +
                              "\",\n"
                              "        \"timeout\": 5,\n"
                              "        \"type\": \"command\"\n"
                              "      }\n";
    // The text is compared byte for byte. Events come in alphabetical order, not in the order they
    // are installed, the slashes of the path are not escaped, and there is no line break after the
    // last brace.
    EXPECT_EQ(contentOf(installer.settingsFile),
              "{\n  \"hooks\": {\n    \"afterAgentResponse\": [\n" + entry +
                  "    ],\n    \"postToolUse\": [\n" + entry + "    ],\n    \"sessionEnd\": [\n" +
                  entry + "    ],\n    \"sessionStart\": [\n" + entry +
                  "    ]\n  },\n  \"version\": 1\n}");
}

struct UserFileCase {
    Agent agent;
    const char* file;
    std::string original;       // the user's own file, perhaps with an old entry of Pelu's
    std::string afterUninstall; // the user's file without Pelu's entries
    const char* hookedEvent;    // holds the user's entry, and gets Pelu's after it
    const char* unhookedEvent;  // holds the user's entry only
};

// The user's own hooks, under events Pelu hooks and events it doesn't, and sharing a group with
// an entry of an older install, survive install (twice) and uninstall; unrelated keys too.
TEST_F(HooksInstallerTest, UsersOwnHooksSurviveInstallAndUninstall) {
    // clang-format off
    const UserFileCase cases[] = {
        {Agent::claude, ".claude/settings.json",
         R"J({"model":"opus","permissions":{"allow":["Bash(ls:*)"],"deny":[]},"hooks":{
            "PreToolUse":[{"matcher":"Bash","hooks":[{"type":"command","command":"/usr/local/bin/guard.sh"}]}],
            "Stop":[{"matcher":"","hooks":[{"type":"command","command":"notify-send done"}]}],
            "PostToolUse":[{"matcher":"Edit|Write","hooks":[
                {"type":"command","command":"prettier --write"},
                {"type":"command","command":"'/old/home/.pelu/bin/pelu-hook' event","async":true}]}]}})J",
         R"J({"model":"opus","permissions":{"allow":["Bash(ls:*)"],"deny":[]},"hooks":{
            "PreToolUse":[{"matcher":"Bash","hooks":[{"type":"command","command":"/usr/local/bin/guard.sh"}]}],
            "Stop":[{"matcher":"","hooks":[{"type":"command","command":"notify-send done"}]}],
            "PostToolUse":[{"matcher":"Edit|Write","hooks":[{"type":"command","command":"prettier --write"}]}]}})J",
         "Stop", "PreToolUse"},
        {Agent::codex, ".codex/hooks.json",
         R"J({"hooks":{"Stop":[{"hooks":[{"type":"command","command":"say done"},{"type":"command","command":"pelu-hook codex event"}]}],
            "PreToolUse":[{"matcher":"shell","hooks":[{"type":"command","command":"./check"}]}]}})J",
         R"J({"hooks":{"Stop":[{"hooks":[{"type":"command","command":"say done"}]}],
            "PreToolUse":[{"matcher":"shell","hooks":[{"type":"command","command":"./check"}]}]}})J",
         "Stop", "PreToolUse"},
        {Agent::copilot, ".copilot/hooks/pelu.json",
         R"J({"version":1,"hooks":{"postToolUse":[{"type":"command","bash":"./audit.sh","timeoutSec":30}],
            "preToolUse":[{"type":"command","bash":"./guard.sh","cwd":"/repo"}],
            "sessionStart":[{"type":"command","bash":"echo hi"},{"type":"command","bash":"/old/.pelu/bin/pelu-hook copilot event"}]}})J",
         R"J({"version":1,"hooks":{"postToolUse":[{"type":"command","bash":"./audit.sh","timeoutSec":30}],
            "preToolUse":[{"type":"command","bash":"./guard.sh","cwd":"/repo"}],
            "sessionStart":[{"type":"command","bash":"echo hi"}]}})J",
         "postToolUse", "preToolUse"},
        {Agent::gemini, ".gemini/settings.json",
         R"J({"theme":"Dracula","hooks":{"AfterTool":[{"matcher":"write_file","hooks":[{"name":"lint","type":"command","command":"npm run lint"}]}],
            "BeforeTool":[{"matcher":"*","hooks":[{"name":"guard","type":"command","command":"./guard"}]}]}})J",
         R"J({"theme":"Dracula","hooks":{"AfterTool":[{"matcher":"write_file","hooks":[{"name":"lint","type":"command","command":"npm run lint"}]}],
            "BeforeTool":[{"matcher":"*","hooks":[{"name":"guard","type":"command","command":"./guard"}]}]}})J",
         "AfterTool", "BeforeTool"},
        {Agent::cursor, ".cursor/hooks.json",
         R"J({"version":1,"hooks":{"afterFileEdit":[{"command":"./fmt.sh"}],"sessionEnd":[{"command":"./bye.sh","timeout":10}]}})J",
         R"J({"version":1,"hooks":{"afterFileEdit":[{"command":"./fmt.sh"}],"sessionEnd":[{"command":"./bye.sh","timeout":10}]}})J",
         "sessionEnd", "afterFileEdit"},
    };
    // clang-format on
    for (const UserFileCase& c : cases) {
        SCOPED_TRACE(c.file);
        // Kept apart from the text on disk, as the user's keys and the unhooked event are later
        // compared with it.
        const Json original = *decodeJson(c.original);
        // Four spaces of indentation and mode 0644 both differ from what Pelu gives a new file.
        // The layout may change on install, but the mode has to stay.
        const fs::path file = write(c.file, original.dump(4), 0644);
        const HooksInstaller installer(c.agent);

        HooksInstaller::Result first = installer.install(fixedNow);
        ASSERT_TRUE(first) << first.error().message;
        ASSERT_TRUE(first->has_value());
        EXPECT_EQ(jsonOf(**first), original) << "the backup holds the file as it was";
        // The bytes after the first install are the measure for the second. Adding a second set of
        // entries, or moving Pelu's entry within its list, would show here.
        const std::string once = contentOf(file);
        ASSERT_TRUE(installer.install(fixedNow + std::chrono::seconds(1)));
        EXPECT_EQ(contentOf(file), once) << "a second install changes nothing";

        const Json installed = jsonOf(file);
        const HooksInstaller::Layout& layout = HooksInstaller::layout(c.agent);
        EXPECT_EQ(HooksInstaller::installedCommands(installed).size(),
                  layout.events.size() + (layout.permissionEvent ? 1 : 0));
        const Json& hooked = installed["hooks"][c.hookedEvent];
        // Two entries: the user's and Pelu's. An entry of an older install left in place, or the
        // second install adding its own, would make the list longer.
        ASSERT_EQ(hooked.size(), 2u);
        // Compared with the file as it is after uninstall, because the user's group may have held
        // an old entry. Codex's "Stop" group starts with "say done" and an old pelu-hook line, and
        // keeps just "say done".
        EXPECT_EQ(hooked[0], decodeJson(c.afterUninstall)->at("hooks").at(c.hookedEvent)[0]);
        // Puts the last entry alone into a small configuration under a made-up event "e".
        // installedCommands looks under whatever events it is given, so a count of 1 shows that
        // this entry is Pelu's.
        EXPECT_EQ(HooksInstaller::installedCommands(Json{{"hooks", {{"e", {hooked[1]}}}}}).size(),
                  1u)
            << "Pelu's entry comes last";
        // An event Pelu doesn't hook must come out equal to what went in, with no entry added to
        // it.
        EXPECT_EQ(installed["hooks"][c.unhookedEvent], original["hooks"][c.unhookedEvent]);
        for (const auto& [key, value] : original.items()) {
            if (key != "hooks") {
                EXPECT_EQ(installed[key], value) << key;
            }
        }

        HooksInstaller::Result removed = installer.uninstall(fixedNow + std::chrono::seconds(2));
        ASSERT_TRUE(removed) << removed.error().message;
        EXPECT_TRUE(removed->has_value());
        // Not the original: the entry of the older install goes as well, and the user's hooks that
        // shared its group stay.
        EXPECT_EQ(jsonOf(file), *decodeJson(c.afterUninstall));
        EXPECT_EQ(modeOf(file), 0644u);
        // One backup for each of the three calls, the second install included, although it left
        // the same bytes. The calls are one second apart, so each backup has a name of its own.
        EXPECT_EQ(backupsOf(file).size(), 3u);
    }
}

struct BadFileCase {
    const char* name;
    std::string content;
    // Picks the failure to expect. An array gives notAnObject, while a bare number, string,
    // boolean or null is reported as invalid JSON, just like broken text.
    bool notAnObject;
};

// A file that is not a JSON object is never backed up or written, by any operation.
TEST_F(HooksInstallerTest, FileThatIsNotAJsonObjectIsLeftUntouched) {
    std::string tooDeep = "{\"a\":";
    for (int i = 0; i < 600; ++i) {
        tooDeep += "[";
    }
    // The last case needs its length given: 16 bytes for the first object, the zero byte and 10
    // for the second make 27. Built from the literal alone, the string would end at the zero byte
    // and be a valid object.
    const BadFileCase cases[] = {
        {"number", "42", false},
        {"string", "\"hooks\"", false},
        {"null", "null", false},
        {"boolean", "true", false},
        {"empty array", "[]", true},
        {"array of objects", R"([{"hooks":{}}])", true},
        {"cut off", R"({"hooks": {"Stop": [{"matcher": "", "hoo)", false},
        {"white space only", " \n", false},
        {"trailing comma", R"({"model":"opus",})", false},
        {"two values", "{} {}", false},
        {"not UTF-8", "{\"model\":\"\xff\"}", false},
        {"too deep", tooDeep, false},
        {"zero byte after the object", std::string("{\"model\":\"opus\"}\0{\"more\":1}", 27),
         false},
    };
    const struct {
        Agent agent;
        const char* file;
    } files[] = {{Agent::claude, ".claude/settings.json"},
                 {Agent::codex, ".codex/hooks.json"},
                 {Agent::copilot, ".copilot/hooks/pelu.json"},
                 {Agent::gemini, ".gemini/settings.json"},
                 {Agent::cursor, ".cursor/hooks.json"}};
    fs::create_directories(home() / ".pelu");
    const fs::path previous = SupportFolder::statuslinePreviousFile();
    for (const auto& f : files) {
        const HooksInstaller installer(f.agent);
        for (const BadFileCase& c : cases) {
            SCOPED_TRACE(std::string(f.file) + ": " + c.name);
            const fs::path file = write(f.file, c.content, 0600);
            const Failure expected =
                c.notAnObject ? Failure::notAnObject()
                              : Failure::unreadable(file.filename().string() +
                                                    " isn't valid JSON, so I left it alone.");
            // All four changes run on the same file before it is looked at, so the checks of
            // content, mode and backups below cover each of them. Each must also give the same
            // failure as a plain read.
            const std::vector<HooksInstaller::Result> results = {
                installer.install(fixedNow), installer.uninstall(fixedNow),
                installer.installStatusLine(previous, fixedNow),
                installer.removeStatusLine(previous, fixedNow)};
            for (const HooksInstaller::Result& result : results) {
                ASSERT_FALSE(result);
                EXPECT_EQ(result.error(), expected);
            }
            pelu::Expected<Json, Failure> read = installer.readConfig();
            ASSERT_FALSE(read);
            EXPECT_EQ(read.error(), expected);
            // This returns a plain bool, so a file that can't be parsed has to come out as "not
            // ours" and not as an error.
            EXPECT_FALSE(installer.hasOurStatusLine());
            EXPECT_EQ(contentOf(file), c.content);
            EXPECT_EQ(modeOf(file), 0600u);
            EXPECT_TRUE(backupsOf(file).empty());
            EXPECT_TRUE(hiddenFilesIn(file.parent_path()).empty());
            // Installing the status line may save the user's earlier one to this file. A change
            // that was refused must not leave such a file behind.
            EXPECT_FALSE(fs::exists(previous));
        }
    }
}

TEST_F(HooksInstallerTest, EmptyFileCountsAsAnEmptyObject) {
    const fs::path file = write(".claude/settings.json", "", 0640);
    const HooksInstaller installer(Agent::claude);
    ASSERT_TRUE(installer.readConfig());
    // Zero bytes read as {}, unlike a file with just white space, which the test above expects to
    // be refused.
    EXPECT_EQ(*installer.readConfig(), Json::object());

    HooksInstaller::Result nothingToRemove = installer.uninstall(fixedNow);
    ASSERT_TRUE(nothingToRemove);
    // Nothing of Pelu's was in the file, so uninstall succeeds without writing and makes no
    // backup.
    EXPECT_EQ(*nothingToRemove, std::nullopt);
    EXPECT_TRUE(backupsOf(file).empty());

    HooksInstaller::Result installed = installer.install(fixedNow);
    ASSERT_TRUE(installed);
    ASSERT_TRUE(installed->has_value());
    // The file existed, so it is backed up even though it is empty. A missing file gives no backup
    // at all, so the two cases stay apart.
    EXPECT_EQ(contentOf(**installed), "");
    EXPECT_EQ(HooksInstaller::installedCommands(jsonOf(file)).size(), 8u);
    EXPECT_EQ(modeOf(file), 0640u);
}

// Nothing waits on a FIFO or reads an endless device, and nothing is backed up or written.
TEST_F(HooksInstallerTest, FileThatCannotBeReadIsUnreadable) {
    const fs::path file = home() / ".claude/settings.json";
    // The last case is 16,777,216 spaces and 3 more bytes, just past the limit. Spaces before an
    // object are valid JSON, so it is the size and not the content that gets the file refused.
    const struct {
        const char* what;
        std::function<void()> make;
        std::string message;
    } cases[] = {
        {"a folder", [&] { fs::create_directories(file); }, errorText(EISDIR)},
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }, "Not a regular file"},
        {"a link to /dev/zero", [&] { fs::create_symlink("/dev/zero", file); },
         "Not a regular file"},
        {"past 16 MiB", [&] { write(".claude/settings.json", std::string(16 << 20, ' ') + "{} "); },
         errorText(EFBIG)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Removes the link to /dev/zero itself and does not follow it, so each case starts from an
        // empty folder.
        fs::remove_all(home() / ".claude");
        fs::create_directories(file.parent_path());
        c.make();
        // Read without following links, so the link case counts as a link and not as the device
        // behind it. The same call after the operations shows whether something was put in its
        // place.
        const fs::file_type type = fs::symlink_status(file).type();
        const HooksInstaller installer(Agent::claude);
        const Failure expected = Failure::unreadable(c.message);
        // Each call has to come back by itself. Opening a FIFO to read with no writer would block,
        // and /dev/zero has no end, so an installer that didn't look at the file's type would hang
        // the test here.
        EXPECT_EQ(installer.readConfig().error(), expected);
        EXPECT_EQ(installer.install(fixedNow).error(), expected);
        EXPECT_EQ(installer.uninstall(fixedNow).error(), expected);
        EXPECT_EQ(
            installer.installStatusLine(SupportFolder::statuslinePreviousFile(), fixedNow).error(),
            expected);
        EXPECT_FALSE(installer.hasOurStatusLine());
        EXPECT_EQ(fs::symlink_status(file).type(), type);
        EXPECT_TRUE(backupsOf(installer.settingsFile).empty());
    }
}

// Reads the names of the events that arrived for the folder: IN_ATTRIB as "attrib:<name>",
// IN_MOVED_TO as "moved:<name>".
std::vector<std::string> drainEvents(int fd) {
    std::vector<std::string> names;
    // The bytes are read through an inotify_event pointer, so the buffer needs that type's
    // alignment, which a char array alone doesn't have. It is large enough to take many events in
    // one read.
    alignas(inotify_event) char buffer[65536];
    for (;;) {
        // Relies on a descriptor opened with IN_NONBLOCK: once the queue is empty, read returns -1
        // and the loop ends. On a blocking descriptor it would wait for an event that never comes.
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) {
            return names;
        }
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            // The length is 0 when the event is about the watched folder itself, and then no name
            // follows. Otherwise the name is padded with zero bytes, and the string stops at the
            // first of them.
            const std::string name = event->len > 0 ? event->name : "";
            // Tested as bits and not for equality, since the kernel may set further flags in the
            // same mask.
            if (event->mask & IN_ATTRIB) {
                names.push_back("attrib:" + name);
            }
            if (event->mask & IN_MOVED_TO) {
                names.push_back("moved:" + name);
            }
            // Events differ in length, so the next one starts after the fixed part and this
            // event's name field. With a 16-byte name field the step is 16 + 16 = 32 bytes.
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
}

// The file gets its mode before it appears under its name: no moment in which a private
// settings file lies open to others, and no mode change after the rename.
TEST_F(HooksInstallerTest, ModeIsKeptFromTheFirstMomentOn) {
    const unsigned modes[] = {0600, 0640, 0644, 0604, 0660, 0755};
    // Takes the group's and others' bits away from newly created files. A 0644 file can therefore
    // keep its mode only if the installer sets it explicitly and doesn't rely on the mode it
    // creates the file with.
    const mode_t savedMask = ::umask(077);
    for (const unsigned mode : modes) {
        SCOPED_TRACE(::testing::Message() << std::oct << mode);
        const fs::path file = write(".claude/settings.json", R"({"model":"opus"})", mode);
        // Must not block, since drainEvents reads until the queue is empty.
        const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        ASSERT_GE(watch, 0);
        // Added after the file was written, because the fixture sets the mode with a change of its
        // own, which would otherwise be counted below.
        ASSERT_GE(::inotify_add_watch(watch, file.parent_path().c_str(), IN_ATTRIB | IN_MOVED_TO),
                  0);
        const HooksInstaller installer(Agent::claude);

        HooksInstaller::Result installed = installer.install(fixedNow);
        ASSERT_TRUE(installed);
        std::vector<std::string> events = drainEvents(watch);
        // One second later, so this backup gets its own name without a number.
        HooksInstaller::Result removed = installer.uninstall(fixedNow + std::chrono::seconds(1));
        ASSERT_TRUE(removed);
        std::vector<std::string> more = drainEvents(watch);
        events.insert(events.end(), more.begin(), more.end());
        ::close(watch);

        EXPECT_EQ(modeOf(file), mode);
        EXPECT_EQ(modeOf(**installed), mode) << "the backup is as private as the file";
        EXPECT_EQ(modeOf(**removed), mode);
        // Two, one each for install and uninstall: each change arrives by a rename onto the
        // settings file's name. Writing into the existing file would give no such event.
        EXPECT_EQ(std::count(events.begin(), events.end(), "moved:settings.json"), 2);
        EXPECT_EQ(std::count(events.begin(), events.end(), "attrib:settings.json"), 0)
            << "the mode was set after the file was in place";
        EXPECT_EQ(jsonOf(file), *decodeJson(R"({"model":"opus"})"));
        // Removes the file and both backups, so the next mode starts with an empty folder.
        fs::remove_all(file.parent_path());
    }
    ::umask(savedMask);
}

// A settings file kept elsewhere (a dotfiles folder) and linked into place stays linked, is
// backed up as what it holds, and its target is written in its own folder.
TEST_F(HooksInstallerTest, LinkedSettingsFileStaysALink) {
    const std::string original =
        R"({"model":"opus","hooks":{"Stop":[{"hooks":[{"type":"command","command":"say hi"}]}]}})";
    const struct {
        const char* name;
        std::vector<std::pair<std::string, std::string>> links; // link (from home) -> text
    } cases[] = {
        {"relative link", {{".claude/settings.json", "../dotfiles/claude.json"}}},
        {"absolute link", {{".claude/settings.json", "@HOME@/dotfiles/claude.json"}}},
        {"chain of links",
         {{".claude/settings.json", "../dotfiles/current.json"},
          {"dotfiles/current.json", "claude.json"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(home() / ".claude");
        fs::remove_all(home() / "dotfiles");
        const fs::path target = write("dotfiles/claude.json", original, 0600);
        for (const auto& [link, text] : c.links) {
            std::string to = text;
            if (to.starts_with("@HOME@")) {
                // Drops the 6 characters of "@HOME@" and keeps the rest, so
                // "@HOME@/dotfiles/claude.json" becomes that path below the test's home folder.
                to = home().string() + to.substr(6);
            }
            fs::create_directories((home() / link).parent_path());
            // A relative text is resolved from the folder the link is in. From .claude,
            // "../dotfiles/claude.json" leads to the home folder's dotfiles, and in the chain
            // "claude.json" lies beside current.json.
            fs::create_symlink(to, home() / link);
        }
        const fs::path file = home() / ".claude/settings.json";
        // The link's own text, not the place it leads to. A link made anew with an absolute path
        // would reach the same file but fail the comparison below.
        const fs::path linkText = fs::read_symlink(file);
        const HooksInstaller installer(Agent::claude);

        HooksInstaller::Result installed = installer.install(fixedNow);
        ASSERT_TRUE(installed) << installed.error().message;
        ASSERT_TRUE(installed->has_value());
        // The backup goes beside the link, where the agent's settings are looked for, and not into
        // the folder of the target.
        EXPECT_EQ((*installed)->parent_path(), file.parent_path());
        EXPECT_FALSE(isLink(**installed)) << "a backup holds the content, not the link";
        EXPECT_EQ(contentOf(**installed), original);
        EXPECT_EQ(modeOf(**installed), 0600u);
        EXPECT_TRUE(isLink(file));
        EXPECT_EQ(fs::read_symlink(file), linkText);
        // The target must still be a regular file with its old mode. Only its content is new.
        EXPECT_FALSE(isLink(target));
        EXPECT_EQ(modeOf(target), 0600u);
        EXPECT_EQ(HooksInstaller::installedCommands(jsonOf(target)).size(), 8u);

        ASSERT_TRUE(installer.uninstall(fixedNow + std::chrono::seconds(1)));
        EXPECT_TRUE(isLink(file));
        // Compared as JSON: the original was one compact line, and the installer writes its own
        // layout.
        EXPECT_EQ(jsonOf(target), *decodeJson(original));
        // Both folders are looked at, since the target is written in its own folder and the backup
        // in the link's.
        EXPECT_TRUE(hiddenFilesIn(target.parent_path()).empty());
        EXPECT_TRUE(hiddenFilesIn(file.parent_path()).empty());
    }
}

TEST_F(HooksInstallerTest, DanglingLinkGetsItsTargetAndLoopIsRefused) {
    fs::create_directories(home() / ".claude");
    fs::create_symlink("../dotfiles/claude.json", home() / ".claude/settings.json");
    const HooksInstaller installer(Agent::claude);
    HooksInstaller::Result installed = installer.install(fixedNow);
    ASSERT_TRUE(installed) << installed.error().message;
    // The link exists but leads nowhere, so there is no content to back up, just as when the file
    // is missing.
    EXPECT_EQ(*installed, std::nullopt);
    EXPECT_TRUE(isLink(installer.settingsFile));
    // Not even the dotfiles folder existed before: install has to create it along with the file.
    // The new file is private like any other that Pelu creates.
    EXPECT_EQ(HooksInstaller::installedCommands(jsonOf(home() / "dotfiles/claude.json")).size(),
              8u);
    EXPECT_EQ(modeOf(home() / "dotfiles/claude.json"), 0600u);

    const HooksInstaller codex(Agent::codex);
    fs::create_directories(home() / ".codex");
    // The two links point at each other: hooks.json leads to loop.json and back again. Following
    // them can't end, and the system reports ELOOP.
    fs::create_symlink("loop.json", home() / ".codex/hooks.json");
    fs::create_symlink("hooks.json", home() / ".codex/loop.json");
    const Failure loop = Failure::unreadable(errorText(ELOOP));
    EXPECT_EQ(codex.install(fixedNow).error(), loop);
    EXPECT_EQ(codex.uninstall(fixedNow).error(), loop);
    // Called directly, the write meets the loop itself and must report it as a failed write.
    // Install and uninstall fail earlier, at the read, so theirs is unreadable with the same text.
    EXPECT_EQ(codex.writeConfig(Json::object()), Failure::writeFailed(errorText(ELOOP)));
    EXPECT_TRUE(isLink(home() / ".codex/hooks.json"));
    EXPECT_TRUE(isLink(home() / ".codex/loop.json"));
}

class QuotedHomeTest : public HomeFolderTest {
protected:
    // The name goes to the constructor because SetUp creates the folder and points HOME at it.
    QuotedHomeTest() : HomeFolderTest("it's home") {}
};

TEST_F(QuotedHomeTest, QuoteInTheHomePathIsQuotedForTheShell) {
    const HooksInstaller installer(Agent::codex);
    ASSERT_TRUE(installer.install(fixedNow));
    const std::string path = (home() / ".pelu/bin/pelu-hook").string();
    std::string quoted = path;
    // Inside single quotes the shell can't escape a quote, so it closes them, adds an escaped
    // quote and opens them again: it's home becomes 'it'\''s home'. Just the first quote is
    // replaced, so the path may hold no other.
    quoted.replace(quoted.find('\''), 1, "'\\''");
    const std::string line = "'" + quoted + "' codex event";
    const Json written = jsonOf(installer.settingsFile);
    EXPECT_EQ(written["hooks"]["Stop"][0]["hooks"][0]["command"], line);

    // The shell reads the line back into the path and its arguments.
    pelu::test::ProcessResult words =
        pelu::test::runProcess("/bin/sh", {"-c", "set -- " + line + "; printf '%s|' \"$@\""});
    // printf repeats its format for each argument, so each word ends with a bar. Three words must
    // come back; a path split at its space, or a quote left open, would give a different text.
    EXPECT_EQ(words.out, path + "|codex|event|");
}

TEST_F(HooksInstallerTest, BackupIsNamedAfterTheLocalTime) {
    const fs::path file = write(".claude/settings.json", R"({"a":1})");
    const HooksInstaller installer(Agent::claude);
    // A fixed offset of nine hours, so no time zone data is needed. 17:00 UTC on the 17th is 02:00
    // on the 18th there, which shows that the date moves along with the hour.
    const QTimeZone tokyo(9 * 3600);
    EXPECT_EQ(installer.backupName(fixedNow, tokyo), "settings.json.pelu-backup-20251218020000");
    EXPECT_EQ(installer.backupName(fixedNow, QTimeZone::utc()),
              "settings.json.pelu-backup-20251217170000");
    // Without a zone the machine's own is used. The expected name is worked out for the same
    // instant by Qt, so the check holds wherever the test runs.
    EXPECT_EQ(installer.backupName(fixedNow),
              "settings.json.pelu-backup-" +
                  QDateTime::fromSecsSinceEpoch(1765990800, Qt::LocalTime)
                      .toString("yyyyMMddHHmmss")
                      .toStdString());

    HooksInstaller::Result first = installer.install(fixedNow, tokyo);
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, file.parent_path() / "settings.json.pelu-backup-20251218020000");
    EXPECT_EQ(contentOf(**first), R"({"a":1})");
    const std::string installed = contentOf(file);

    // Further changes within the same second count on, and the first backup stays pristine.
    // A name taken by something else, even a dangling link, is passed over.
    HooksInstaller::Result second =
        installer.uninstall(fixedNow + std::chrono::milliseconds(500), tokyo);
    ASSERT_TRUE(second);
    // Half a second later the name still shows the same second, so it is taken, and counting goes
    // on at 2. The backup without a number is the first one.
    EXPECT_EQ(*second, file.parent_path() / "settings.json.pelu-backup-20251218020000-2");
    EXPECT_EQ(contentOf(**second), installed);
    const std::string uninstalled = contentOf(file);
    fs::create_symlink("nowhere",
                       file.parent_path() / "settings.json.pelu-backup-20251218020000-3");
    HooksInstaller::Result third =
        installer.install(fixedNow + std::chrono::milliseconds(900), tokyo);
    ASSERT_TRUE(third);
    // The dangling link holds number 3, so 4 is next. Asking whether the name's target exists
    // would call 3 free, as the link leads nowhere.
    EXPECT_EQ(*third, file.parent_path() / "settings.json.pelu-backup-20251218020000-4");
    EXPECT_EQ(contentOf(**third), uninstalled);
    EXPECT_EQ(contentOf(**first), R"({"a":1})");
    EXPECT_TRUE(isLink(file.parent_path() / "settings.json.pelu-backup-20251218020000-3"));
    // Three backups and the link, since backupsOf goes by the name alone.
    EXPECT_EQ(backupsOf(file).size(), 4u);
}

TEST_F(HooksInstallerTest, VersionIsAddedOnlyWhereTheAgentWantsItAndNeverChanged) {
    const struct {
        Agent agent;
        const char* file;
        const char* original;
        // No value means that the file must not have the key at all. Json(nullptr) is a different
        // case: the key is there and holds null, which counts as a version of the user's and is
        // not filled in.
        std::optional<Json> version;
    } cases[] = {
        {Agent::copilot, ".copilot/hooks/pelu.json", "{}", Json(1)},
        {Agent::copilot, ".copilot/hooks/pelu.json", R"({"version":2})", Json(2)},
        {Agent::copilot, ".copilot/hooks/pelu.json", R"({"version":"x"})", Json("x")},
        {Agent::cursor, ".cursor/hooks.json", "{}", Json(1)},
        {Agent::cursor, ".cursor/hooks.json", R"({"version":null})", Json(nullptr)},
        {Agent::claude, ".claude/settings.json", "{}", std::nullopt},
        {Agent::codex, ".codex/hooks.json", "{}", std::nullopt},
        {Agent::gemini, ".gemini/settings.json", "{}", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + c.original);
        const fs::path file = write(c.file, c.original);
        const HooksInstaller installer(c.agent);
        ASSERT_TRUE(installer.install(fixedNow));
        const Json installed = jsonOf(file);
        // Looked up before the value is compared, as a missing key and a null version have to be
        // told apart.
        EXPECT_EQ(installed.contains("version"), c.version.has_value());
        if (c.version) {
            EXPECT_EQ(installed["version"], *c.version);
        }
        // Taking the last hook out removes "hooks" and nothing else.
        ASSERT_TRUE(installer.uninstall(fixedNow));
        // A version that install added stays after uninstall, so it is part of what is expected:
        // "{}" for Copilot ends as {"version":1}, and for Claude as {} again.
        Json expected = *decodeJson(c.original);
        if (c.version) {
            expected["version"] = *c.version;
        }
        EXPECT_EQ(jsonOf(file), expected);
    }
}

TEST_F(HooksInstallerTest, UninstallWithNothingOfOursChangesNothing) {
    const HooksInstaller installer(Agent::gemini);
    HooksInstaller::Result missing = installer.uninstall(fixedNow);
    ASSERT_TRUE(missing);
    EXPECT_EQ(*missing, std::nullopt);
    EXPECT_FALSE(fs::exists(installer.settingsFile));
    // Not even the agent's folder may appear, because its presence is what isAgentPresent goes by.
    EXPECT_FALSE(fs::exists(installer.settingsFile.parent_path()));

    const std::string theirs =
        R"({"hooks":{"AfterTool":[{"hooks":[{"type":"command","command":"./lint"}]}]}})";
    const fs::path file = write(".gemini/settings.json", theirs);
    HooksInstaller::Result untouched = installer.uninstall(fixedNow);
    ASSERT_TRUE(untouched);
    EXPECT_EQ(*untouched, std::nullopt);
    // Compared as text: parsing the file and writing it again in Pelu's layout would already count
    // as a change.
    EXPECT_EQ(contentOf(file), theirs);
    EXPECT_TRUE(backupsOf(file).empty());
}

// Files the user shaped oddly: an event's array with things other than objects in it, and
// values that are not arrays at all.
TEST_F(HooksInstallerTest, OddlyShapedUserHooksKeepTheirShape) {
    const std::string original = R"({"version":1,"hooks":{
        "sessionEnd":["keep me",{"command":"./bye.sh"},3,null],
        "postToolUse":{"command":"./not-an-array"},
        "stop":"off",
        "afterFileEdit":[]}})";
    const fs::path file = write(".cursor/hooks.json", original);
    const HooksInstaller installer(Agent::cursor);
    ASSERT_TRUE(installer.install(fixedNow));
    // The second run meets Pelu's own entries among the odd values, and must replace them instead
    // of adding another set.
    ASSERT_TRUE(installer.install(fixedNow));

    const Json installed = jsonOf(file);
    EXPECT_EQ(HooksInstaller::installedCommands(installed).size(), 4u);
    // The user's four values, a string, an object, a number and null, and Pelu's one entry after
    // them.
    EXPECT_EQ(installed["hooks"]["sessionEnd"].size(), 5u) << "one entry of ours, not two";
    EXPECT_EQ(installed["hooks"]["stop"], "off");
    // A value under a hooked event that is not an array is replaced by the hook list.
    EXPECT_TRUE(installed["hooks"]["postToolUse"].is_array());

    ASSERT_TRUE(installer.uninstall(fixedNow));
    Json expected = *decodeJson(original);
    // Install replaced the user's object here with a list holding Pelu's entry alone. With that
    // entry gone the event is empty, so it is dropped.
    expected["hooks"].erase("postToolUse");
    expected["hooks"].erase("afterFileEdit"); // an event left with no entry is dropped
    EXPECT_EQ(jsonOf(file), expected);
}

TEST_F(HooksInstallerTest, OursAreTheEntriesWhoseCommandRunsTheHookProgram) {
    const Json hooks = *decodeJson(R"({
        "A":[{"command":"/x/pelu-hook event"},{"command":"./mine"}],
        "B":[{"bash":"pelu-hook copilot event"},{"command":7,"bash":"pelu-hook"},
             {"command":"./mine","bash":"pelu-hook"}],
        "C":[{"matcher":"m","hooks":[{"command":"pelu-hook"}]},
             {"matcher":"n","hooks":[]},
             {"matcher":"o","hooks":[{"command":"./x"},{"command":"a pelu-hook b"}],"extra":1}],
        "D":[{"hooks":["x",{"command":"pelu-hook"}],"command":"./grouped-oddly"}],
        "E":[{"type":"command"}],
        "F":"pelu-hook"})");
    // A has one, B two and C two. In B, "bash" counts where "command" is missing or not a string,
    // but a "command" of the user's own decides before it. D, E and F add nothing, and a string
    // under an event is not an entry.
    EXPECT_EQ(HooksInstaller::installedCommands(Json{{"hooks", hooks}}).size(), 5u);
    // In C the first group loses its one hook and goes, and the second, empty from the start, goes
    // too. The third keeps its matcher, its extra key and the user's hook. D stays whole, although
    // its inner list mentions the program.
    EXPECT_EQ(HooksInstaller::removingOurHooks(hooks), *decodeJson(R"({
        "A":[{"command":"./mine"}],
        "B":[{"command":"./mine","bash":"pelu-hook"}],
        "C":[{"matcher":"o","hooks":[{"command":"./x"}],"extra":1}],
        "D":[{"hooks":["x",{"command":"pelu-hook"}],"command":"./grouped-oddly"}],
        "E":[{"type":"command"}],
        "F":"pelu-hook"})"));
    // Configurations of an unexpected shape give an empty list, not an error: one with a string
    // under "hooks", and one that is an array itself.
    EXPECT_TRUE(HooksInstaller::installedCommands(Json{{"hooks", "pelu-hook"}}).empty());
    EXPECT_TRUE(HooksInstaller::installedCommands(Json::array()).empty());
}

TEST_F(HooksInstallerTest, FailedBackupOrWriteLeavesTheFileAlone) {
    const QTimeZone utc = QTimeZone::utc();
    const std::string original = R"({"model":"opus"})";
    const fs::path file = write(".claude/settings.json", original);
    const HooksInstaller installer(Agent::claude);

    // Every backup name of the second is taken.
    const fs::path taken = file.parent_path() / installer.backupName(fixedNow, utc);
    fs::create_directories(taken);
    // With the plain name, this takes 100 names, numbered up to 100 as the installer counts them.
    // Folders take a name just as files do.
    for (int number = 2; number <= 100; ++number) {
        fs::create_directories(taken.string() + "-" + std::to_string(number));
    }
    // Without a backup there is no write, so the failure carries the reason why the backup could
    // not be made.
    EXPECT_EQ(installer.install(fixedNow, utc).error(),
              Failure::writeFailed("Couldn't back up settings.json: " + errorText(EEXIST)));
    EXPECT_EQ(contentOf(file), original);
    EXPECT_TRUE(hiddenFilesIn(file.parent_path()).empty());

    // The agent's folder is a file: the configuration can't be created.
    const fs::path blocker = write(".codex", "not a folder");
    const HooksInstaller codex(Agent::codex);
    HooksInstaller::Result blocked = codex.install(fixedNow, utc);
    ASSERT_FALSE(blocked);
    // The kind is checked and not the exact message. A path that runs through a file counts as a
    // failed write, not as an unreadable configuration.
    EXPECT_EQ(blocked.error().kind, Failure::Kind::writeFailed);
    EXPECT_FALSE(blocked.error().message.empty());
    EXPECT_EQ(contentOf(blocker), "not a folder");

    // The link's target has a name too long for a temporary file beside it: the backup is
    // made, the target keeps its content.
    const std::string longName(250, 'n');
    // 250 characters fit within the usual limit of 255 bytes for a name, so the target itself can
    // be written, but a temporary name with more than 5 characters added can't.
    const fs::path target = write("dotfiles/" + longName, original, 0600);
    fs::create_directories(home() / ".gemini");
    fs::create_symlink(target, home() / ".gemini/settings.json");
    const HooksInstaller gemini(Agent::gemini);
    EXPECT_EQ(gemini.install(fixedNow, utc).error(), Failure::writeFailed(errorText(ENAMETOOLONG)));
    EXPECT_EQ(contentOf(target), original);
    // The backup is made before the target is written, and it stays after this failure. It could
    // be made because its name is built from the link's short name.
    EXPECT_EQ(backupsOf(gemini.settingsFile).size(), 1u);
}

TEST_F(HooksInstallerTest, AgentIsPresentWhenItsFolderIsInTheHomeFolder) {
    EXPECT_FALSE(HooksInstaller(Agent::copilot).isAgentPresent());
    fs::create_directories(home() / ".copilot");
    EXPECT_TRUE(HooksInstaller(Agent::copilot).isAgentPresent());
    // Asking must not create anything, and the agent's own folder is enough: the hooks folder
    // inside it may still be missing.
    EXPECT_FALSE(fs::exists(home() / ".copilot/hooks"));
    // A plain file under the folder's name counts as present as well.
    write(".cursor", "");
    EXPECT_TRUE(HooksInstaller(Agent::cursor).isAgentPresent());
    fs::create_symlink(home() / "elsewhere", home() / ".gemini");
    // The link is followed and leads nowhere, so the agent doesn't count as present, although the
    // name is taken.
    EXPECT_FALSE(HooksInstaller(Agent::gemini).isAgentPresent());
    EXPECT_FALSE(HooksInstaller(Agent::claude).isAgentPresent());
}

TEST_F(HooksInstallerTest, HomeIsReadWhenTheInstallerIsBuilt) {
    const HooksInstaller here(Agent::claude);
    ::setenv("HOME", "/elsewhere", 1);
    const HooksInstaller there(Agent::claude);
    // Built before HOME changed, this installer keeps its path. One built earlier therefore goes
    // on working on the old home folder, and a new one is needed to follow HOME.
    EXPECT_EQ(here.settingsFile, home() / ".claude/settings.json");
    EXPECT_EQ(there.settingsFile, fs::path("/elsewhere/.claude/settings.json"));
    EXPECT_EQ(there.hookCommand, "/elsewhere/.pelu/bin/pelu-hook");
}

} // namespace
} // namespace pelu::bridge::test
