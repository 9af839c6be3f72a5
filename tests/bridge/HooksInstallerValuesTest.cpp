// Values of the user's that a rewrite of an agent's file would change: the installer leaves
// such a file alone and says why, and keeps every value it can write back as it was.

#include "HooksInstallerFixture.h"
#include "bridge/HooksInstaller.h"
#include "bridge/SupportFolder.h"

namespace pelu::bridge::test {
namespace {

using Failure = HooksInstaller::Failure;

// The class adds nothing to the fixture; it gives these tests their own suite name.
class HooksInstallerValuesTest : public HomeFolderTest {};

// Both reasons start with a space because the expected message is the settings file's name with
// the reason put straight after it.
const std::string numberReason = " holds a number I can't write back exactly, so I left it alone.";
const std::string keyReason = " names a key twice, so I left it alone.";

struct LossCase {
    const char* what;
    const char* members; // put first in a file that holds all of Pelu's hooks and status line
    // A reference is enough here: it is bound to one of the two constants above, which outlive the
    // array of cases.
    const std::string& reason;
    bool readable = true; // the file is still read to tell whether the agent is connected
};

TEST_F(HooksInstallerValuesTest, FileWhoseRewriteWouldChangeAValueIsLeftAlone) {
    // A number counts as lost when its text would change, even if its value would not: 1.5e-7 and
    // 1.5E-07 are refused here, while the same value written 1.5e-07 is kept in the last test.
    // 18446744073709551616 is 2^64 and -9223372036854775809 is one below -2^63, so neither fits a
    // 64-bit integer. The key cases show that equal values don't excuse a repeated key, and that
    // nesting inside arrays is searched too.
    const LossCase cases[] = {
        {"an integer past 64 bits", R"("n": 123456789012345678901234567890)", numberReason},
        {"a negative integer past 64 bits", R"("n": -9223372036854775809)", numberReason},
        {"one past the largest unsigned", R"("n": 18446744073709551616)", numberReason},
        {"minus zero", R"("n": -0)", numberReason},
        {"minus zero deep down", R"("env": {"a": [1, -0]})", numberReason},
        {"an exponent", R"("n": 1e5)", numberReason},
        {"a capital exponent", R"("n": 1.5E-07)", numberReason},
        {"a one-digit exponent", R"("n": 1.5e-7)", numberReason},
        {"a trailing zero", R"("n": 1.50)", numberReason},
        {"more digits than a double holds", R"("n": 0.12345678901234567890)", numberReason},
        {"a number beyond a double", R"("n": 1e400)", numberReason, false},
        {"a key twice", R"("model": "opus", "model": "sonnet")", keyReason},
        {"a key twice with one value", R"("model": "opus", "model": "opus")", keyReason},
        {"a key twice deep down", R"("env": {"a": [{"k": 1, "k": 2}]})", keyReason},
        {"hooks twice", R"("hooks": {"Stop": []})", keyReason},
    };
    // The saved status line lives in this folder. One call is enough, since the loop removes just
    // the agent's own folder.
    fs::create_directories(home() / ".pelu");
    const fs::path previous = SupportFolder::statuslinePreviousFile();
    for (const Agent agent : allAgents) {
        const HooksInstaller installer(agent);
        const fs::path& file = installer.settingsFile;
        const HooksInstaller::Layout& layout = HooksInstaller::layout(agent);
        // One command is expected per event in the layout, and one more where the layout has a
        // permission event.
        const std::size_t ourCount = layout.events.size() + (layout.permissionEvent ? 1 : 0);
        for (const LossCase& c : cases) {
            SCOPED_TRACE(std::string(rawValue(agent)) + ": " + c.what);
            // Starting without the agent's folder keeps the previous case's damaged file from
            // making this install fail.
            fs::remove_all(file.parent_path());
            ASSERT_TRUE(installer.install(fixedNow));
            ASSERT_TRUE(installer.installStatusLine(previous, fixedNow));
            // Backups left by the two installs would hide the point of the last checks: after
            // this, a backup can only come from a call that should have refused.
            for (const fs::path& backup : backupsOf(file)) {
                fs::remove(backup);
            }
            const std::string savedLine = contentOf(previous);
            const std::string installed = contentOf(file);
            // Dropping the installed text's opening brace lets the case's members go first, as in
            // {"n": 1e5, followed by the installed members. In the case with hooks twice, the
            // installed hooks therefore come second, and the count below expects those to be the
            // ones read.
            const std::string content = "{" + std::string(c.members) + "," + installed.substr(1);
            // The fixture's write takes a path below the home folder, so the absolute settings
            // path is made relative first.
            write(file.lexically_relative(home()).string(), content, 0600);
            const Failure expected = Failure::unreadable(file.filename().string() + c.reason);

            pelu::Expected<Json, Failure> read = installer.readConfig();
            // Reading is more lenient than rewriting: a file that can't be written back exactly
            // still shows Pelu as connected. 1e400 is the exception, because no double can hold it
            // and the read itself fails.
            if (c.readable) {
                ASSERT_TRUE(read);
                EXPECT_EQ(HooksInstaller::installedCommands(*read).size(), ourCount);
                EXPECT_TRUE(installer.hasOurStatusLine());
            } else {
                EXPECT_EQ(read, (pelu::Expected<Json, Failure>(expected)));
            }
            // The three calls can share one file because a refusal must leave it as it was; a call
            // that did write would show up in the content check below.
            EXPECT_EQ(installer.install(fixedNow).error(), expected);
            EXPECT_EQ(installer.uninstall(fixedNow).error(), expected);
            EXPECT_EQ(installer.removeStatusLine(previous, fixedNow).error(), expected);
            // Pelu's status line is in place already: nothing to change, nothing to refuse.
            EXPECT_EQ(installer.installStatusLine(previous, fixedNow),
                      c.readable ? HooksInstaller::Result(HooksInstaller::Backup())
                                 : HooksInstaller::Result(expected));

            // A refusal has to leave no trace: same bytes, same mode, no backup, no temporary
            // file, and the saved status line still in place.
            EXPECT_EQ(contentOf(file), content);
            EXPECT_EQ(modeOf(file), 0600u);
            EXPECT_TRUE(backupsOf(file).empty());
            EXPECT_TRUE(hiddenFilesIn(file.parent_path()).empty());
            EXPECT_EQ(contentOf(previous), savedLine);
        }
    }
}

// A file with nothing of Pelu's needs no rewrite to take Pelu out, whatever it holds.
TEST_F(HooksInstallerValuesTest, UninstallWithNothingOfOursLeavesSuchAFileWithoutComplaint) {
    // This content has both kinds of trouble, a number past 64 bits and a repeated key, so either
    // check would refuse it if a rewrite were needed.
    const std::string content = R"({"n": 123456789012345678901234567890, "n": -0})";
    const fs::path file = write(".codex/hooks.json", content);
    HooksInstaller::Result result = HooksInstaller(Agent::codex).uninstall(fixedNow);
    ASSERT_TRUE(result) << result.error().message;
    // Success with no backup inside means that nothing was written.
    EXPECT_EQ(*result, std::nullopt);
    EXPECT_EQ(contentOf(file), content);
}

// Every number that prints as it was written is kept, and the file is changed as asked.
TEST_F(HooksInstallerValuesTest, NumbersThatPrintAsTheyWereWrittenAreKept) {
    // The limits sit among these: e is 2^64 - 1, f is -2^63 and l is the largest finite double.
    // -0.0 is kept although -0 is refused above, because a double has a signed zero and an integer
    // has none.
    const std::vector<std::pair<std::string, std::string>> numbers = {
        {"a", "1.0"},
        {"b", "-0.0"},
        {"c", "0.1"},
        {"d", "1.5e-07"},
        {"e", "18446744073709551615"},
        {"f", "-9223372036854775808"},
        {"g", "1e+20"},
        {"h", "0"},
        {"i", "-1"},
        {"j", "2.5"},
        {"k", "123456.789"},
        {"l", "1.7976931348623157e+308"},
    };
    std::string content = "{";
    for (const auto& [key, number] : numbers) {
        content += "\"" + key + "\": " + number + ",";
    }
    // The loop leaves a comma after the last number; turning it into the closing brace makes the
    // text valid JSON.
    content.back() = '}';
    for (const Agent agent : allAgents) {
        SCOPED_TRACE(std::string(rawValue(agent)));
        const HooksInstaller installer(agent);
        write(installer.settingsFile.lexically_relative(home()).string(), content);

        HooksInstaller::Result installed = installer.install(fixedNow);
        ASSERT_TRUE(installed) << installed.error().message;
        // Uninstalling rewrites the file a second time, so the numbers have to survive two rounds
        // of reading and printing.
        ASSERT_TRUE(installer.uninstall(fixedNow));
        const std::string text = contentOf(installer.settingsFile);
        for (const auto& [key, number] : numbers) {
            const std::string member = "\"" + key + "\": " + number;
            const std::size_t at = text.find(member);
            ASSERT_NE(at, std::string::npos) << member << " in " << text;
            // The next character must end the number. Without this check, a search for "h": 0
            // would also be content with "h": 0.0.
            EXPECT_TRUE(text[at + member.size()] == ',' || text[at + member.size()] == '\n')
                << member << " in " << text;
        }
    }
}

} // namespace
} // namespace pelu::bridge::test
