/*
 * Checks that the settings table and the stored JSON file agree in both directions, and how
 * absent, mistyped or out-of-range values are read. The first test reads a fixture through one
 * store and writes each value into a second, whose file must then equal the fixture. Everything is
 * written in temporary directories, so the fixture stays as it is.
 */
#include "core/Settings.h"

#include "support/TempDir.h"

#include <fstream>
#include <gtest/gtest.h>
#include <set>

using namespace pelu;
using namespace pelu::core;
using bridge::Json;

namespace {

namespace fs = std::filesystem;

// A user's file as the app writes it today, every key set to a value other than its fallback:
// a key renamed in the table no longer reads it, and the user's choice would be lost unseen.
const fs::path storedFile = fs::path(PELU_FIXTURES_DIR) / "defaults.json";

Json parsedFile(const fs::path& path) {
    std::ifstream in(path);
    return Json::parse(in);
}

} // namespace

TEST(SettingsTable, EveryKeyReadsTheStoredFileAndWritesItBackTheSame) {
    const Json stored = parsedFile(storedFile);
    test::TempDir home;
    fs::copy_file(storedFile, home.path() / "defaults.json");
    Defaults user(home.path() / "defaults.json");
    // Nothing is stored here yet, so a row reads as its fallback until the loop writes it.
    Defaults fresh(home.path() / "fresh.json");

    std::set<std::string> keys;
    for (const Settings::Row& row : Settings::all()) {
        const std::string key(Settings::keyOf(row));
        SCOPED_TRACE(key);
        EXPECT_TRUE(keys.insert(key).second) << "two settings share a key";
        ASSERT_TRUE(stored.contains(key)) << "a setting the stored file doesn't know";
        EXPECT_EQ(Settings::read(row, user), stored[key]);
        // Has to come before the write below, after which both values would be equal.
        EXPECT_NE(Settings::read(row, fresh), stored[key]) << "the file shows no change";
        Settings::write(row, stored[key], fresh);
    }
    for (const auto& [key, value] : stored.items())
        EXPECT_TRUE(keys.contains(key)) << key << " is no longer a setting";
    EXPECT_EQ(parsedFile(home.path() / "fresh.json"), stored);
}

TEST(SettingsTable, AbsentOrMistypedValuesReadAsTheFallbackAndNumbersKeepToTheirRange) {
    test::TempDir home;
    {
        // The stream is a temporary that closes at the end of this statement, so the text is on
        // disk before the store opens the file.
        std::ofstream(home.path() / "defaults.json")
            << R"({"voiceOn": "no", "breakMinutes": 1.5, "brainMode": 3, "steps": 99})";
    }
    Defaults user(home.path() / "defaults.json");
    EXPECT_TRUE(Settings::get(Settings::voiceOn, user));
    // 1.5 is not a whole number, so it counts as mistyped and gives the fallback; it is not
    // rounded.
    EXPECT_EQ(Settings::get(Settings::breakMinutes, user), 60);
    EXPECT_EQ(Settings::get(Settings::brainMode, user), "local");
    EXPECT_EQ(Settings::get(Settings::voiceID, user), std::nullopt);
    EXPECT_DOUBLE_EQ(Settings::get(Settings::voiceRate, user), 0.52);

    constexpr Settings::Whole steps{"steps", 3, 1, 10};
    // 99 has the right type, so it is held to the upper limit of 10 and not replaced by the
    // fallback 3; -4 likewise reads back as 1.
    EXPECT_EQ(Settings::get(steps, user), 10);
    Settings::set(steps, -4, user);
    EXPECT_EQ(Settings::get(steps, user), 1);

    Settings::set(Settings::voiceID, "en-gb", user);
    Settings::set(Settings::voiceID, std::nullopt, user);
    EXPECT_FALSE(user.contains("voiceID")) << "no voice is no stored value";
}
