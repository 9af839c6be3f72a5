#include "core/Defaults.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace pelu;
using namespace pelu::core;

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

TEST(Defaults, DamagedFileStartsEmpty) {
    test::TempDir dir;
    for (const char* text : {"", "[1,2]", "{\"voiceOn\":", "null"}) {
        Defaults defaults(dir.write("defaults.json", text));
        EXPECT_FALSE(defaults.contains("voiceOn")) << text;
    }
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
