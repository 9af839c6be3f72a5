#include "core/Defaults.h"

#include "support/LogLines.h"
#include "support/TempDir.h"

#include <QDateTime>
#include <algorithm>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>

using namespace pelu;
using namespace pelu::core;

namespace {

namespace fs = std::filesystem;

std::string contentOf(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

unsigned modeOf(const fs::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? static_cast<unsigned>(info.st_mode & 07777) : 0u;
}

// The names in a folder that start with `prefix`, sorted.
std::vector<std::string> namesStartingWith(const fs::path& folder, const std::string& prefix) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with(prefix)) {
            names.push_back(name);
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

// 2025-12-17 17:00:00 UTC, and its name for a kept file in the local time zone.
const bridge::TimePoint fixedNow = bridge::timeFromSeconds(1765990800);
std::string keptName() {
    return "defaults.json.corrupt-" +
           QDateTime::fromSecsSinceEpoch(1765990800).toString("yyyyMMddHHmmss").toStdString();
}

} // namespace

TEST(Defaults, TypedValuesSurviveARestart) {
    test::TempDir dir;
    const auto file = dir.path() / "pelu" / "defaults.json";
    {
        Defaults defaults(file);
        std::vector<QString> changes;
        QObject::connect(&defaults, &Defaults::changed, [&](const QString& key) { changes.push_back(key); });
        defaults.set("voiceOn", false);
        defaults.set("breakMinutes", 45);
        defaults.set("voiceRate", 0.5);
        defaults.set("voiceID", "en-us");
        defaults.set("voiceOn", false);
        EXPECT_EQ(changes.size(), 5u) << "every assignment is reported";
    }
    Defaults reread(file);
    EXPECT_EQ(reread.boolValue("voiceOn"), false);
    EXPECT_EQ(reread.integerValue("breakMinutes"), 45);
    EXPECT_EQ(reread.doubleValue("breakMinutes"), 45.0);
    EXPECT_EQ(reread.doubleValue("voiceRate"), 0.5);
    EXPECT_EQ(reread.stringValue("voiceID"), "en-us");
    EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST(Defaults, WrongTypesReadAsAbsentAndStayStored) {
    test::TempDir dir;
    const auto file = dir.write("defaults.json",
                                R"({"voiceOn":"true","breakMinutes":45.5,"lunchMinute":true,"voiceID":7,"huge":18446744073709551615})");
    Defaults defaults(file);
    EXPECT_EQ(defaults.boolValue("voiceOn"), std::nullopt);
    EXPECT_EQ(defaults.integerValue("breakMinutes"), std::nullopt);
    EXPECT_EQ(defaults.integerValue("lunchMinute"), std::nullopt) << "a bool is no number";
    EXPECT_EQ(defaults.doubleValue("lunchMinute"), std::nullopt);
    EXPECT_EQ(defaults.stringValue("voiceID"), std::nullopt);
    EXPECT_EQ(defaults.integerValue("huge"), std::nullopt);
    defaults.set("other", 1);
    Defaults reread(file);
    EXPECT_TRUE(reread.contains("voiceOn")) << "left stored as it was";
    EXPECT_EQ(reread.integerValue("other"), 1);
}

TEST(Defaults, UnreadableFileIsKeptAsideAndTheStoreStartsEmpty) {
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> make;
        std::string kept; // the content the kept file must still hold
    };
    const std::string settings = R"({"onboarded": true, "voiceOn": false,})";
    const std::string large = std::string(16 * 1024 * 1024 + 1, ' ') + "{}";
    const auto text = [](std::string content) {
        return
            [content](const fs::path& file) { std::ofstream(file, std::ios::binary) << content; };
    };
    const std::vector<Case> cases = {
        {"a trailing comma", text(settings), settings},
        {"cut short", text(R"({"onboarded": true, "voi)"), R"({"onboarded": true, "voi)"},
        {"empty", text(""), ""},
        {"an array", text("[1,2]"), "[1,2]"},
        {"null", text("null"), "null"},
        {"a zero byte after the object", text(std::string("{}\0{\"a\":1}", 10)),
         std::string("{}\0{\"a\":1}", 10)},
        {"a FIFO", [](const fs::path& file) { ::mkfifo(file.c_str(), 0600); }, ""},
        {"a link to /dev/zero", [](const fs::path& file) { fs::create_symlink("/dev/zero", file); },
         ""},
        {"past 16 MiB", text(large), large},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir dir;
        const fs::path file = dir.path() / "defaults.json";
        c.make(file);
        test::LogLines log("dev.pelu.Pelu.app");

        Defaults defaults(file, nullptr, [] { return fixedNow; });
        EXPECT_FALSE(defaults.contains("onboarded"));
        const fs::path kept = dir.path() / keptName();
        ASSERT_EQ(namesStartingWith(dir.path(), "defaults.json."),
                  std::vector<std::string>{keptName()});
        if (fs::is_regular_file(fs::symlink_status(kept))) {
            EXPECT_TRUE(contentOf(kept) == c.kept) << "the kept file changed";
        }
        ASSERT_EQ(log.lines().size(), 1u);
        EXPECT_NE(log.lines()[0].find(kept.string()), std::string::npos) << log.lines()[0];

        // The launch's own save leaves the kept file as it was.
        defaults.set("lastVersion", "0.1.0");
        EXPECT_EQ(bridge::decodeJson(contentOf(file)), bridge::Json({{"lastVersion", "0.1.0"}}));
        if (fs::is_regular_file(fs::symlink_status(kept))) {
            EXPECT_TRUE(contentOf(kept) == c.kept) << "the kept file changed";
        }
    }
}

TEST(Defaults, KeptFilesAreNeverOverwritten) {
    test::TempDir dir;
    const fs::path file = dir.write("defaults.json", "first damage,");
    dir.write(keptName(), "kept before");
    const bridge::WallClock now = [] { return fixedNow; };
    Defaults first(file, nullptr, now);
    dir.write("defaults.json", "second damage,");
    first.reload();
    EXPECT_EQ(contentOf(dir.path() / keptName()), "kept before");
    EXPECT_EQ(contentOf(dir.path() / (keptName() + "-2")), "first damage,");
    EXPECT_EQ(contentOf(dir.path() / (keptName() + "-3")), "second damage,");

    // With no free name left the file stays where it is, and nothing is saved over it.
    for (int copy = 4; copy <= 100; ++copy) {
        dir.write(keptName() + "-" + std::to_string(copy), "taken");
    }
    dir.write("defaults.json", "third damage,");
    Defaults stuck(file, nullptr, now);
    stuck.set("lastVersion", "0.1.0");
    EXPECT_EQ(stuck.stringValue("lastVersion"), "0.1.0") << "the value holds for this run";
    EXPECT_EQ(contentOf(file), "third damage,");
}

TEST(Defaults, LinkedFileIsWrittenAtItsTargetWithItsMode) {
    test::TempDir dir;
    const fs::path target = dir.write("dotfiles/pelu.json", R"({"onboarded": true})");
    ::chmod(target.c_str(), 0644);
    const fs::path file = dir.path() / "config" / "defaults.json";
    fs::create_directories(file.parent_path());
    fs::create_symlink("../dotfiles/pelu.json", file);

    Defaults defaults(file);
    EXPECT_EQ(defaults.boolValue("onboarded"), true);
    defaults.set("lastVersion", "0.1.0");
    EXPECT_TRUE(fs::is_symlink(file));
    EXPECT_EQ(bridge::decodeJson(contentOf(target)),
              bridge::Json({{"lastVersion", "0.1.0"}, {"onboarded", true}}));
    EXPECT_EQ(modeOf(target), 0644u);

    // A link to nothing yet makes its target.
    fs::remove(target);
    Defaults fresh(file);
    fresh.set("voiceOn", true);
    EXPECT_TRUE(fs::is_symlink(file));
    EXPECT_EQ(bridge::decodeJson(contentOf(target)), bridge::Json({{"voiceOn", true}}));
    EXPECT_EQ(modeOf(target), 0600u);

    // A link to a damaged file is kept as the link, and the file it leads to is left alone.
    std::ofstream(target, std::ios::binary) << "{";
    Defaults reread(file, nullptr, [] { return fixedNow; });
    reread.set("voiceOn", false);
    const fs::path kept = file.parent_path() / keptName();
    EXPECT_TRUE(fs::is_symlink(kept));
    EXPECT_EQ(contentOf(kept), "{");
    EXPECT_EQ(contentOf(target), "{");
    EXPECT_EQ(bridge::decodeJson(contentOf(file)), bridge::Json({{"voiceOn", false}}));
}

TEST(Defaults, StandardStoreLivesInTheConfigFolder) {
    EXPECT_EQ(Defaults::standardFile(),
              std::filesystem::path(getenv("XDG_CONFIG_HOME")) / "pelu" / "defaults.json");
    EXPECT_TRUE(defaultsBool("neverSet", true));
    Defaults::standard().set("flag", false);
    EXPECT_FALSE(defaultsBool("flag", true));
    Defaults::standard().remove("flag");
    EXPECT_TRUE(defaultsBool("flag", true));
}
