// An agent writes its own file whenever it likes, also while Pelu changes it: the agent's edit
// is never lost. Pelu changes the very version it read, or reads again and changes that.

#include "HooksInstallerFixture.h"
#include "bridge/HooksInstaller.h"
#include "bridge/SupportFolder.h"

#include <atomic>
#include <cstdio>
#include <functional>
#include <random>
#include <thread>

namespace pelu::bridge::test {
namespace {

using Failure = HooksInstaller::Failure;

// How an agent writes its file.
struct WriteStyle {
    const char* what;
    void (*write)(const fs::path& file, const std::string& content);
};

void replaceByRename(const fs::path& file, const std::string& content) {
    const fs::path temporary = file.string() + ".agent-tmp";
    std::ofstream(temporary, std::ios::binary | std::ios::trunc) << content;
    fs::rename(temporary, file);
}

void rewriteInPlace(const fs::path& file, const std::string& content) {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << content;
}

const WriteStyle writeStyles[] = {
    {"replaced by a new file", replaceByRename},
    {"rewritten in place", rewriteInPlace},
};

// The agent's edit: a member of its own added to what the file holds now.
std::string withAgentEdit(const fs::path& file, const std::string& key, int value) {
    Json object = decodeJson(contentOf(file)).value_or(Json::object());
    object[key] = value;
    return object.dump(2);
}

// One change of Pelu's, with what brings the file to where the change has work to do, and
// how the change shows in the file.
struct Change {
    const char* what;
    std::function<void(const HooksInstaller&, const fs::path& previous)> prepare;
    std::function<HooksInstaller::Result(const HooksInstaller&, const fs::path& previous)> run;
    std::function<bool(const HooksInstaller&)> done;
};

std::vector<Change> changes() {
    const auto hooksCount = [](const HooksInstaller& installer) {
        return HooksInstaller::installedCommands(installer.readConfig().value()).size();
    };
    return {
        {"install", [](const HooksInstaller&, const fs::path&) {},
         [](const HooksInstaller& i, const fs::path&) { return i.install(fixedNow); },
         [=](const HooksInstaller& i) { return hooksCount(i) == 8; }},
        {"uninstall", [](const HooksInstaller& i, const fs::path&) { (void)i.install(fixedNow); },
         [](const HooksInstaller& i, const fs::path&) { return i.uninstall(fixedNow); },
         [=](const HooksInstaller& i) { return hooksCount(i) == 0; }},
        {"status line on", [](const HooksInstaller&, const fs::path&) {},
         [](const HooksInstaller& i, const fs::path& p) {
             return i.installStatusLine(p, fixedNow);
         },
         [](const HooksInstaller& i) { return i.hasOurStatusLine(); }},
        {"status line off",
         [](const HooksInstaller& i, const fs::path& p) { (void)i.installStatusLine(p, fixedNow); },
         [](const HooksInstaller& i, const fs::path& p) { return i.removeStatusLine(p, fixedNow); },
         [](const HooksInstaller& i) { return !i.hasOurStatusLine(); }},
    };
}

class HooksInstallerConcurrentWriteTest : public HomeFolderTest {
protected:
    HooksInstallerConcurrentWriteTest() : HomeFolderTest("home", /*inMemory=*/true) {}

    // The Claude installer on a fresh file, brought to where the change has work to do, with
    // no backup yet.
    HooksInstaller freshInstaller(const Change& change) {
        fs::remove_all(home() / ".claude");
        fs::remove_all(home() / ".pelu");
        fs::create_directories(home() / ".pelu");
        write(".claude/settings.json", R"({"model": "opus"})", 0600);
        HooksInstaller installer(Agent::claude);
        change.prepare(installer, SupportFolder::statuslinePreviousFile());
        for (const fs::path& backup : backupsOf(installer.settingsFile)) {
            fs::remove(backup);
        }
        return installer;
    }

    struct Outcome {
        HooksInstaller installer;
        HooksInstaller::Result result;
        int tries = 0;             // of Pelu's, each up to just before its write
        std::string agentsVersion; // the file as the agent last wrote it
    };

    // Runs the change on a fresh file, with the agent writing an edit of its own between Pelu's
    // read and Pelu's write in the first `agentWrites` of Pelu's tries.
    Outcome runWithAgentWriting(const Change& change, const WriteStyle& style, int agentWrites) {
        Outcome outcome{freshInstaller(change), HooksInstaller::Backup()};
        const fs::path file = outcome.installer.settingsFile;
        outcome.installer.beforeReplacing = [&outcome, &style, file, agentWrites] {
            if (++outcome.tries <= agentWrites) {
                const int n = outcome.tries;
                outcome.agentsVersion = withAgentEdit(file, "edit " + std::to_string(n), n);
                style.write(file, outcome.agentsVersion);
            }
        };
        outcome.result = change.run(outcome.installer, SupportFolder::statuslinePreviousFile());
        outcome.installer.beforeReplacing = nullptr;
        return outcome;
    }
};

// The agent writes between Pelu's read and Pelu's write: Pelu reads again and makes its change
// on the agent's version, which is what the one backup left holds. An agent that writes every
// time Pelu is about to wins after a few tries: Pelu gives up with a sentence, leaving no
// backup, and the agent's last version stands.
TEST_F(HooksInstallerConcurrentWriteTest, AgentsWriteBetweenReadAndWriteIsNeverOverwritten) {
    for (const Change& change : changes()) {
        for (const WriteStyle& style : writeStyles) {
            SCOPED_TRACE(std::string(change.what) + ", " + style.what);
            const Outcome once = runWithAgentWriting(change, style, 1);
            const fs::path file = once.installer.settingsFile;
            ASSERT_TRUE(once.result) << once.result.error().message;
            EXPECT_EQ(once.tries, 2);
            EXPECT_EQ(jsonOf(file).value("edit 1", 0), 1);
            EXPECT_TRUE(change.done(once.installer));
            ASSERT_EQ(backupsOf(file).size(), 1u) << "no backup of a version left unchanged";
            EXPECT_EQ(**once.result, backupsOf(file)[0]);
            EXPECT_EQ(contentOf(**once.result), once.agentsVersion);
            EXPECT_TRUE(hiddenFilesIn(file.parent_path()).empty());

            const Outcome always = runWithAgentWriting(change, style, 1000);
            ASSERT_FALSE(always.result);
            EXPECT_EQ(always.result.error(),
                      Failure::writeFailed(
                          "settings.json kept changing while I worked on it, so I left it alone."));
            EXPECT_EQ(always.tries, 3);
            EXPECT_EQ(contentOf(file), always.agentsVersion);
            EXPECT_TRUE(backupsOf(file).empty());
            EXPECT_TRUE(hiddenFilesIn(file.parent_path()).empty());
        }
    }
}

// A real agent on another thread makes one edit of its own, read from the file and written
// back as a whole new file, at a random moment of each of many changes of Pelu's: every one
// of the agent's edits is in the file at the end. Which moment it falls on does not change
// what must hold; the moments are spread over a change's length only to try many of them.
TEST_F(HooksInstallerConcurrentWriteTest, AgentWritingDuringChangesNeverLosesAnEdit) {
    constexpr int tries = 600;
    using Clock = std::chrono::steady_clock;
    const fs::path file = write(".claude/settings.json", R"({"model": "opus"})", 0600);
    const HooksInstaller installer(Agent::claude);
    const Clock::time_point measured = Clock::now();
    ASSERT_TRUE(installer.install(fixedNow));
    ASSERT_TRUE(installer.uninstall(fixedNow));
    const auto changeLength = (Clock::now() - measured) / 2;

    std::mt19937_64 random(20261217);
    int changed = 0;
    for (int n = 1; n <= tries; ++n) {
        const auto offset = changeLength * std::uniform_real_distribution<double>(0, 1.5)(random);
        std::atomic<bool> go = false;
        Clock::time_point start;
        std::thread agent([&] {
            while (!go) {
            }
            while (Clock::now() - start < offset) {
            }
            replaceByRename(file, withAgentEdit(file, "edit " + std::to_string(n), n));
        });
        start = Clock::now();
        go = true;
        const auto now = fixedNow + std::chrono::seconds(n);
        HooksInstaller::Result result =
            n % 2 == 0 ? installer.install(now) : installer.uninstall(now);
        agent.join();
        changed += result ? 1 : 0;
        const Json final = jsonOf(file);
        for (int edit = 1; edit <= n; ++edit) {
            ASSERT_TRUE(final.contains("edit " + std::to_string(edit)))
                << "edit " << edit << " lost in try " << n;
        }
    }
    std::printf("[ concurrent ] %d tries, %d changes made\n", tries, changed);
    EXPECT_GT(changed, 0);
}

} // namespace
} // namespace pelu::bridge::test
