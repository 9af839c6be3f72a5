// Claude's status line taken over and given back by the hooks installer, on real files.

#include "HooksInstallerFixture.h"
#include "bridge/HooksInstaller.h"
#include "bridge/SupportFolder.h"

namespace pelu::bridge::test {
namespace {

using Failure = HooksInstaller::Failure;

// Gives a test its own home with a .pelu folder in it. The installer edits settings() and parks
// the user's status line in previous; ours() is the object it is expected to put in its place.
class ClaudeStatusLineTest : public HomeFolderTest {
protected:
    void SetUp() override {
        HomeFolderTest::SetUp();
        fs::create_directories(home() / ".pelu");
        // Some tests write .pelu/statusline-previous.json by name and then check this path, so
        // both must name the same file. It is asked for here, after the base set-up, rather than
        // in an initializer.
        previous = SupportFolder::statuslinePreviousFile();
    }

    fs::path settings() const { return home() / ".claude/settings.json"; }
    // The quoted path is part of what marks a status line as ours: the last row of the round trip
    // has the same program unquoted, and that one counts as the user's.
    Json ours() const {
        return Json{{"type", "command"}, {"command", quotedHook() + " statusline"}};
    }

    fs::path previous;
};

// saved is compared as raw text, so it has to follow the installer's own spelling: members in
// alphabetical order and each slash as "\/". installed is parsed, so its spacing and order don't
// matter.
struct RoundTripCase {
    const char* name;
    std::string original;  // the user's settings
    std::string saved;     // what the previous file holds while ours is in place
    std::string installed; // the status line while ours is in place; "@OURS@" is ours
};

TEST_F(ClaudeStatusLineTest, InstallThenRemoveGivesTheUsersStatusLineBack) {
    // In the second row padding stays in place while ours is installed, because only type and
    // command are replaced. The third row's text cannot be saved as an object, so "{}" is saved
    // and the text does not come back on removal.
    const RoundTripCase cases[] = {
        {"no status line", R"({"model":"opus","hooks":{"Stop":[]}})", "{}", "@OURS@"},
        {"the user's own, with a member of its own",
         R"({"statusLine":{"type":"command","command":"~/bin/line.sh --dir /tmp/x \"q\"","padding":2},"model":"opus"})",
         R"({"command":"~\/bin\/line.sh --dir \/tmp\/x \"q\"","padding":2,"type":"command"})",
         R"({"padding":2})"},
        {"a status line that is text", R"({"statusLine":"~/line.sh"})", "{}", "@OURS@"},
        {"one that mentions the program without its quoted path",
         R"({"statusLine":{"type":"command","command":"/x/.pelu/bin/pelu-hook statusline"}})",
         R"({"command":"\/x\/.pelu\/bin\/pelu-hook statusline","type":"command"})", "{}"},
    };
    for (const RoundTripCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The rows share one home. Clearing the folder drops the backups of the row before, which
        // would otherwise upset the counts of 1 and 2 below.
        fs::remove_all(home() / ".claude");
        write(".claude/settings.json", c.original, 0600);
        const HooksInstaller installer(Agent::claude);
        EXPECT_FALSE(installer.hasOurStatusLine());

        HooksInstaller::Result installed = installer.installStatusLine(previous, fixedNow);
        ASSERT_TRUE(installed) << installed.error().message;
        // The result has two layers: the outer one says whether the call succeeded, the inner one
        // holds the backup's path, or nothing when no backup was made.
        ASSERT_TRUE(installed->has_value());
        EXPECT_EQ(contentOf(**installed), c.original);
        EXPECT_EQ(contentOf(previous), c.saved);
        EXPECT_EQ(modeOf(previous), 0600u);
        EXPECT_TRUE(installer.hasOurStatusLine());
        // Merging ours() over the row's members gives the expected object: {"padding":2} becomes
        // padding, type and command, while "@OURS@" and "{}" both end up as exactly ours().
        Json expected = std::string(c.installed) == "@OURS@" ? ours() : *decodeJson(c.installed);
        expected.update(ours());
        Json settingsNow = jsonOf(settings());
        EXPECT_EQ(settingsNow["statusLine"], expected);
        // With the status line out of both sides, the comparison shows that the other members,
        // such as model and the empty Stop list, came through untouched.
        settingsNow.erase("statusLine");
        Json originalRest = *decodeJson(c.original);
        originalRest.erase("statusLine");
        EXPECT_EQ(settingsNow, originalRest);
        EXPECT_EQ(modeOf(settings()), 0600u);

        // Installing again changes nothing and makes no backup.
        const std::string once = contentOf(settings());
        HooksInstaller::Result again =
            installer.installStatusLine(previous, fixedNow + std::chrono::seconds(1));
        ASSERT_TRUE(again);
        EXPECT_EQ(*again, std::nullopt);
        EXPECT_EQ(contentOf(settings()), once);
        EXPECT_EQ(backupsOf(settings()).size(), 1u);

        HooksInstaller::Result removed =
            installer.removeStatusLine(previous, fixedNow + std::chrono::seconds(2));
        ASSERT_TRUE(removed) << removed.error().message;
        ASSERT_TRUE(removed->has_value());
        Json restored = *decodeJson(c.original);
        // Looking up a missing member adds it as null, so this also takes out the null just
        // created for the first row. Only an object is expected back.
        if (!restored["statusLine"].is_object()) {
            restored.erase("statusLine");
        }
        EXPECT_EQ(jsonOf(settings()), restored);
        EXPECT_FALSE(fs::exists(previous));
        EXPECT_FALSE(installer.hasOurStatusLine());
        // Removal changes the settings too, so it makes a backup of its own beside the one from
        // the install.
        EXPECT_EQ(backupsOf(settings()).size(), 2u);
    }
}

TEST_F(ClaudeStatusLineTest, MissingSettingsFileIsCreatedWithoutABackup) {
    const HooksInstaller installer(Agent::claude);
    HooksInstaller::Result installed = installer.installStatusLine(previous, fixedNow);
    ASSERT_TRUE(installed);
    // Success with no backup path, since there was no file to copy. The "{}" checked below records
    // that the user had no status line.
    EXPECT_EQ(*installed, std::nullopt);
    EXPECT_EQ(jsonOf(settings()), Json({{"statusLine", ours()}}));
    EXPECT_EQ(modeOf(settings()), 0600u);
    EXPECT_EQ(contentOf(previous), "{}");
}

TEST_F(ClaudeStatusLineTest, RemovingAStatusLineThatIsNotOursDoesNothing) {
    const std::string theirs = R"({"statusLine":{"type":"command","command":"~/line.sh"}})";
    write(".claude/settings.json", theirs);
    // The saved command differs from the one in the settings, so putting it back by mistake would
    // show up in the comparison with theirs.
    write(".pelu/statusline-previous.json", R"({"command":"other"})");
    const HooksInstaller installer(Agent::claude);
    HooksInstaller::Result removed = installer.removeStatusLine(previous, fixedNow);
    ASSERT_TRUE(removed);
    EXPECT_EQ(*removed, std::nullopt);
    EXPECT_EQ(contentOf(settings()), theirs);
    EXPECT_TRUE(fs::exists(previous));
    EXPECT_TRUE(backupsOf(settings()).empty());

    // Without a settings file there is nothing to remove either.
    fs::remove(settings());
    EXPECT_EQ(*installer.removeStatusLine(previous, fixedNow), std::nullopt);
    EXPECT_FALSE(fs::exists(settings()));
}

TEST_F(ClaudeStatusLineTest, RemovingWithoutASavedStatusLineDropsTheMember) {
    // The empty string stands for no saved file at all; the others are a file that isn't JSON, one
    // that isn't an object, and one with nothing in it. Each leads to the same outcome: the member
    // goes, and so does the saved file.
    for (const char* saved : {"", "not json", "[]", "{}"}) {
        SCOPED_TRACE(saved);
        write(".claude/settings.json", Json{{"statusLine", ours()}, {"model", "opus"}}.dump());
        if (*saved) {
            write(".pelu/statusline-previous.json", saved);
        } else {
            fs::remove(previous);
        }
        const HooksInstaller installer(Agent::claude);
        ASSERT_TRUE(installer.removeStatusLine(previous, fixedNow));
        EXPECT_EQ(jsonOf(settings()), Json({{"model", "opus"}}));
        EXPECT_FALSE(fs::exists(previous));
    }
}

TEST_F(ClaudeStatusLineTest, StatusLineAndHooksLiveSideBySide) {
    const HooksInstaller installer(Agent::claude);
    ASSERT_TRUE(installer.install(fixedNow));
    ASSERT_TRUE(installer.installStatusLine(previous, fixedNow));
    EXPECT_EQ(HooksInstaller::installedCommands(jsonOf(settings())).size(), 8u)
        << "the status line is not one of the hooks";
    // The hooks are removed while the status line is still in place, which shows that neither
    // removal takes the other's entries along. What remains at the end is an empty object, not a
    // deleted file.
    ASSERT_TRUE(installer.uninstall(fixedNow));
    EXPECT_TRUE(installer.hasOurStatusLine());
    ASSERT_TRUE(installer.removeStatusLine(previous, fixedNow));
    EXPECT_EQ(jsonOf(settings()), Json::object());
}

TEST_F(ClaudeStatusLineTest, StatusLineThatCannotBeSavedLeavesTheSettingsAlone) {
    const std::string original = R"({"statusLine":{"type":"command","command":"~/line.sh"}})";
    write(".claude/settings.json", original);
    const HooksInstaller installer(Agent::claude);
    // A regular file named "missing" makes it impossible to create a folder of that name, so
    // saving beneath it has to fail.
    write("missing", "a file where the folder would go");
    const fs::path nowhere = home() / "missing/statusline-previous.json";
    HooksInstaller::Result result = installer.installStatusLine(nowhere, fixedNow);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(),
              Failure::writeFailed("Couldn't save your status line: " +
                                   std::make_error_code(std::errc::io_error).message()));
    EXPECT_EQ(contentOf(settings()), original);
    // The backup is made before the status line is saved, so a failed install can leave one behind
    // although the settings are unchanged.
    EXPECT_EQ(backupsOf(settings()).size(), 1u);
}

TEST_F(ClaudeStatusLineTest, SettingsThatCannotBeWrittenKeepTheSavedStatusLine) {
    // A linked settings file whose target's name leaves no room for a temporary file's.
    const fs::path target =
        write("dotfiles/" + std::string(250, 's'), Json{{"statusLine", ours()}}.dump(), 0600);
    fs::create_directories(home() / ".claude");
    fs::create_symlink(target, settings());
    const std::string saved = R"({"command":"~\/line.sh","type":"command"})";
    write(".pelu/statusline-previous.json", saved, 0600);
    const HooksInstaller installer(Agent::claude);

    HooksInstaller::Result removed = installer.removeStatusLine(previous, fixedNow);
    ASSERT_FALSE(removed);
    EXPECT_EQ(removed.error().kind, Failure::Kind::writeFailed);
    // The saved file is the only copy of the user's line while ours is in place, so it may be
    // deleted only after the settings have been written.
    EXPECT_EQ(contentOf(previous), saved);
    EXPECT_EQ(jsonOf(target), Json({{"statusLine", ours()}}));
    EXPECT_TRUE(installer.hasOurStatusLine());
}

} // namespace
} // namespace pelu::bridge::test
