// Many generated configuration files of the user's: installing and then uninstalling Pelu's
// hooks gives back the file the user had, and the user's entries are never moved or lost.

#include "HooksInstallerFixture.h"
#include "bridge/HooksInstaller.h"

#include <random>

namespace pelu::bridge::test {
namespace {

// The closing check multiplies this by the number of agents, so a loop that stopped early shows as
// a wrong total.
constexpr int casesPerAgent = 120;
// Fixed, so each run makes the same files. A draw added or removed anywhere in the generator
// shifts the files that follow it.
constexpr std::uint64_t seed = 20251217;

// Random configuration files in each agent's shape. The user's own commands never mention
// the hook program. Left out are the shapes that the installer tidies away by design: events
// with no entry, groups with no hook, an empty "hooks" object, and values other than arrays
// under the events Pelu hooks.
class ConfigGenerator {
public:
    ConfigGenerator(Agent agent, std::uint64_t seed) : agent_(agent), random_(seed) {}

    Json config() {
        Json object = Json::object();
        // "Hooks" and "hooks2" are near misses of "hooks" and must be kept like unrelated keys. A
        // key drawn twice keeps its later value.
        static const char* const keys[] = {
            "model",      "permissions", "env",   "theme", "$schema", "includeCoAuthoredBy",
            "mcpServers", "statusLine",  "Hooks", "hooks2"};
        for (int i = below(5); i > 0; --i) {
            object[keys[below(std::size(keys))]] = value(3);
        }
        // Half of these files carry a version of any scalar kind, which must be kept; in the other
        // half install adds 1.
        if (HooksInstaller::layout(agent_).hasVersion && chance(2)) {
            object["version"] = scalar();
        }
        if (below(5) != 0) {
            object["hooks"] = hooks();
        }
        return object;
    }

    // The same configuration with entries of an older install of Pelu's mixed in.
    Json withOldEntriesOfOurs(Json object) {
        // An old entry goes only under events the user already has, so taking it out again leaves
        // exactly the original.
        if (!object.contains("hooks")) {
            return object;
        }
        for (auto& [event, entries] : object["hooks"].items()) {
            if (!entries.is_array() || chance(2)) {
                continue;
            }
            // The old entry lands either inside the first group, beside the user's hooks, or
            // directly in the event's list. The installer has to find it in both places.
            Json& into = !entries.empty() && entries[0].is_object() &&
                                 entries[0].contains("hooks") && entries[0]["hooks"].is_array() &&
                                 chance(2)
                             ? entries[0]["hooks"]
                             : entries;
            // One more than the size, so the end is a possible place too: with 2 entries this
            // draws 0, 1 or 2.
            const std::size_t at = static_cast<std::size_t>(below(into.size() + 1));
            Json old = {{"type", "command"},
                        {chance(2) ? "command" : "bash",
                         chance(2) ? "'/old home/.pelu/bin/pelu-hook' " + event + " event"
                                   : "/old/.pelu/bin/pelu-hook permission"}};
            into.insert(into.begin() + static_cast<std::ptrdiff_t>(at), std::move(old));
        }
        return object;
    }

    // Gives 0 to n - 1. n must not be zero, as the remainder would be undefined.
    int below(std::size_t n) { return static_cast<int>(random_() % n); }
    bool chance(int oneIn) { return below(static_cast<std::size_t>(oneIn)) == 0; }

private:
    std::string text() {
        static const char* const pieces[] = {"a",     "/usr/local/bin/x",
                                             "é",     "\"q\"",
                                             "\\",    "\t",
                                             "'s'",   "😀",
                                             " ",     "pelu",
                                             "-hook", "{}",
                                             "\u2028"};
        std::string out;
        for (int i = below(4); i > 0; --i) {
            out += pieces[below(std::size(pieces))];
        }
        // "pelu" and "-hook" may be drawn side by side: keep them apart.
        for (std::size_t at; (at = out.find("pelu-hook")) != std::string::npos;) {
            // 9 is the length of "pelu-hook". The replacement doesn't contain the searched text,
            // so the loop ends.
            out.replace(at, 9, "pelu_hook");
        }
        return out;
    }

    Json scalar() {
        switch (below(6)) {
        case 0:
            return text();
        case 1:
            // The remainder is below 2 * 10^12 and fits a signed 64-bit number, so the result runs
            // from -10^12 to 10^12 - 1.
            return static_cast<std::int64_t>(random_() % 2000000000000) - 1000000000000;
        case 2:
            // Eighths, from -250 to 249.875, are exact in binary, so comparing them for equality
            // is sound.
            return static_cast<double>(below(4000) - 2000) / 8.0;
        case 3:
            return chance(2);
        case 4:
            return nullptr;
        default:
            // The full unsigned 64-bit range, with numbers too large for a signed one.
            return random_();
        }
    }

    // The depth falls by one per container, so value(3) nests at most three containers before
    // depth 0 forces a scalar.
    Json value(int depth) {
        if (depth == 0 || chance(2)) {
            return scalar();
        }
        if (chance(2)) {
            Json array = Json::array();
            for (int i = below(4); i > 0; --i) {
                array.push_back(value(depth - 1));
            }
            return array;
        }
        Json object = Json::object();
        for (int i = below(4); i > 0; --i) {
            object[text()] = value(depth - 1);
        }
        return object;
    }

    std::string command() { return "./" + text(); }

    Json flatEntry() {
        Json entry = Json::object();
        if (!chance(8)) {
            entry["type"] = "command";
        }
        const bool copilot = agent_ == Agent::copilot;
        // The comparison flips the usual key in one case of six: Copilot entries mostly use "bash"
        // and sometimes "command", those of other agents the reverse.
        entry[copilot != chance(6) ? "bash" : "command"] = command();
        if (chance(3)) {
            entry["timeout"] = below(100);
        }
        if (chance(4)) {
            // The "x" at the end keeps the key from being empty or equal to one set above, which
            // it would overwrite.
            entry[text() + "x"] = value(2);
        }
        return entry;
    }

    Json group() {
        Json entry = Json::object();
        if (!chance(5)) {
            entry["matcher"] = text();
        }
        Json inner = Json::array();
        for (int i = 1 + below(3); i > 0; --i) {
            inner.push_back(flatEntry());
        }
        entry["hooks"] = std::move(inner);
        if (chance(5)) {
            entry["description"] = value(1);
        }
        return entry;
    }

    Json entries() {
        const bool grouped = agent_ != Agent::copilot && agent_ != Agent::cursor;
        Json array = Json::array();
        for (int i = 1 + below(3); i > 0; --i) {
            // The same flip as for the command's key: one entry in six has the shape the agent
            // doesn't normally use.
            array.push_back(grouped != chance(6) ? group() : flatEntry());
        }
        if (chance(8)) {
            // Something that is not an entry at all.
            array.insert(array.begin() + below(array.size() + 1), scalar());
        }
        return array;
    }

    Json hooks() {
        const HooksInstaller::Layout& layout = HooksInstaller::layout(agent_);
        std::vector<std::string> hooked(layout.events.begin(), layout.events.end());
        if (layout.permissionEvent) {
            hooked.emplace_back(*layout.permissionEvent);
        }
        // None of these may be an event Pelu hooks for an agent: they can get values that are not
        // arrays, which install would replace.
        static const char* const others[] = {"PreToolUse",    "preToolUse",   "BeforeTool",
                                             "afterFileEdit", "SubagentStop", "custom event"};
        Json object = Json::object();
        // A round may draw no event at all, so rounds repeat until one is there; an empty "hooks"
        // object would not come back after uninstall.
        while (object.empty()) {
            for (int i = below(5); i > 0; --i) {
                if (chance(2)) {
                    object[hooked[below(hooked.size())]] = entries();
                } else {
                    Json odd = value(2);
                    // Uninstall drops an event whose list is empty, so a null is put in to keep
                    // the event.
                    if (odd.is_array() && odd.empty()) {
                        odd.push_back(nullptr);
                    }
                    object[others[below(std::size(others))]] = chance(4) ? odd : entries();
                }
            }
        }
        return object;
    }

    Agent agent_;
    std::mt19937_64 random_;
};

// The user's entries under each event of the original, as they must stand first in the
// installed file.
void expectUsersEntriesFirst(const Json& original, const Json& installed) {
    const Json* theirs = member(original, "hooks");
    if (!theirs) {
        return;
    }
    for (const auto& [event, entries] : theirs->items()) {
        SCOPED_TRACE(event);
        const Json* now = member(installed.at("hooks"), event);
        ASSERT_TRUE(now);
        if (!entries.is_array()) {
            EXPECT_EQ(*now, entries);
            continue;
        }
        // The size comes first because the loop below indexes the installed list by the user's
        // positions.
        ASSERT_GE(now->size(), entries.size());
        for (std::size_t i = 0; i < entries.size(); ++i) {
            EXPECT_EQ((*now)[i], entries[i]);
        }
        // A hooked event gains one entry and another event none, so 3 entries of the user's become
        // 3 or 4.
        EXPECT_LE(now->size(), entries.size() + 1);
    }
}

class HooksInstallerRoundTripTest : public HomeFolderTest {
protected:
    HooksInstallerRoundTripTest() : HomeFolderTest("home", /*inMemory=*/true) {}
};

TEST_F(HooksInstallerRoundTripTest, InstallThenUninstallGivesTheUsersFileBack) {
    int ran = 0;
    for (const Agent agent : allAgents) {
        SCOPED_TRACE(std::string(rawValue(agent)));
        ConfigGenerator generate(agent, seed + static_cast<std::uint64_t>(agent));
        const HooksInstaller installer(agent);
        const HooksInstaller::Layout& layout = HooksInstaller::layout(agent);
        const std::size_t ourCount = layout.events.size() + (layout.permissionEvent ? 1 : 0);
        // Stops at the first failing case, so the report holds that one file and not a long run of
        // them.
        for (int n = 0; n < casesPerAgent && !HasFailure(); ++n) {
            const Json original = generate.config();
            const bool withOld = generate.chance(3);
            const Json onDisk = withOld ? generate.withOldEntriesOfOurs(original) : original;
            SCOPED_TRACE("case " + std::to_string(n)); // its file is printed when it fails
            // Clears the last case's file and backups. Each case uses the same time, so backup
            // names would otherwise pile up within one second.
            fs::remove_all(installer.settingsFile.parent_path());
            fs::create_directories(installer.settingsFile.parent_path());
            write(installer.settingsFile.lexically_relative(home()).string(),
                  onDisk.dump(generate.below(3) * 2), 0600);

            ASSERT_TRUE(installer.install(fixedNow));
            const Json installed = jsonOf(installer.settingsFile);
            EXPECT_EQ(HooksInstaller::installedCommands(installed).size(), ourCount);
            for (const auto& [key, value] : original.items()) {
                const Json* kept = member(installed, key);
                ASSERT_TRUE(kept) << key;
                if (key != "hooks") {
                    EXPECT_EQ(*kept, value) << key;
                }
            }
            // Compared with the original, not with what was on disk: install must also have taken
            // out the old entries mixed in.
            expectUsersEntriesFirst(original, installed);
            if (generate.chance(4)) {
                const std::string once = contentOf(installer.settingsFile);
                ASSERT_TRUE(installer.install(fixedNow));
                EXPECT_EQ(contentOf(installer.settingsFile), once);
            }

            ASSERT_TRUE(installer.uninstall(fixedNow));
            const std::string text = contentOf(installer.settingsFile);
            Json expected = original;
            // Uninstall leaves the version that install added, so here the result differs from the
            // user's file by that one key.
            if (layout.hasVersion && !expected.contains("version")) {
                expected["version"] = 1;
            }
            EXPECT_EQ(decodeJson(text), expected);
            // The generator never produces this text in the user's own values, so a match anywhere
            // is an entry of Pelu's left behind.
            EXPECT_EQ(text.find("pelu-hook"), std::string::npos);
            EXPECT_EQ(modeOf(installer.settingsFile), 0600u);
            if (HasFailure()) {
                ADD_FAILURE() << "the user's file was: " << onDisk.dump();
            }
            ++ran;
        }
    }
    RecordProperty("cases", ran);
    std::printf("[ round trip ] %d generated configuration files\n", ran);
    EXPECT_EQ(ran, casesPerAgent * static_cast<int>(allAgents.size()));
}

} // namespace
} // namespace pelu::bridge::test
