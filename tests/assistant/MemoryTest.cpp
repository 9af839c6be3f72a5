#include "assistant/Memory.h"

#include "support/TempDir.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>

using namespace pelu;
using namespace pelu::assistant;

namespace {
std::string contents(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}
} // namespace

TEST(Memory, RememberTrimsAndRefusesDuplicates) {
    Memory memory;
    EXPECT_FALSE(memory.remember(" \n\t "));
    EXPECT_TRUE(memory.remember("  I use Fish shell \n"));
    EXPECT_FALSE(memory.remember("i use fish SHELL"));
    EXPECT_FALSE(memory.remember("I use Fish shell  "));
    EXPECT_EQ(memory.facts, std::vector<std::string>{"I use Fish shell"});
    for (int i = 0; i < 60; ++i) {
        memory.remember("fact " + std::to_string(i));
    }
    EXPECT_EQ(memory.facts.size(), 60u);
    EXPECT_EQ(memory.facts.front(), "fact 0") << "the 61st fact drops the oldest";
}

TEST(Memory, ForgetByTopicAndTurnLimit) {
    Memory memory;
    memory.facts = {"Likes TEA", "has a cat", "tea at four"};
    EXPECT_EQ(memory.forget("tea"), (std::vector<std::string>{"Likes TEA", "tea at four"}));
    EXPECT_EQ(memory.facts, std::vector<std::string>{"has a cat"});
    EXPECT_TRUE(memory.forget("dog").empty());
    EXPECT_TRUE(memory.forget("").empty());
    for (int i = 0; i < 9; ++i) {
        memory.addTurn("q" + std::to_string(i), "a");
    }
    EXPECT_EQ(memory.turns.size(), 8u);
    EXPECT_EQ(memory.turns.front().you, "q1");
}

TEST(Memory, FileFormatAndRoundTrip) {
    test::TempDir dir;
    const auto file = dir.path() / "sub" / "memory.json";
    Memory memory;
    memory.facts = {"a/b"};
    memory.save(file);
    EXPECT_EQ(contents(file), "{\n  \"facts\": [\n    \"a/b\"\n  ],\n  \"turns\": []\n}\n")
        << "no brief day member until the first brief";
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    memory.addTurn("hi", "hello");
    memory.lastBriefDay = "2026-12-17";
    memory.save(file);
    EXPECT_EQ(Memory::load(file), memory);
}

// The memory holds what the user said: its folder is the user's alone from the moment it
// exists, whatever the umask, and an existing folder is closed before the file goes in.
TEST(Memory, SaveKeepsTheFolderPrivate) {
    struct Case {
        const char* what;
        const char* folder; // below the temporary folder
        bool exists;        // made beforehand, 0755
    };
    const Case cases[] = {
        {"a new folder", "fresh", false},
        {"a new folder below new ones", "a/b/fresh", false},
        {"a folder left open", "open", true},
    };
    struct PermissiveUmask {
        mode_t previous = ::umask(0);
        ~PermissiveUmask() { ::umask(previous); }
    } permissive;
    for (const Case& c : cases) {
        test::TempDir dir;
        const auto folder = dir.path() / c.folder;
        if (c.exists) {
            std::filesystem::create_directories(folder);
            std::filesystem::permissions(folder, std::filesystem::perms(0755));
        }
        Memory memory;
        memory.facts = {"my bank is in Leeds"};
        memory.save(folder / "memory.json");
        struct stat info {};
        ASSERT_EQ(::stat(folder.c_str(), &info), 0) << c.what;
        EXPECT_EQ(info.st_mode & 0777, 0700u) << c.what;
        ASSERT_EQ(::stat((folder / "memory.json").c_str(), &info), 0) << c.what;
        EXPECT_EQ(info.st_mode & 0777, 0600u) << c.what;
    }
}

TEST(Memory, DamagedFilesLoadEmptyAndStayUntouched) {
    test::TempDir dir;
    for (const char* text :
         {"", "not json", R"({"facts":[],"turns":[{"you":"x"}]})", R"({"facts":"a","turns":[]})",
          R"({"turns":[]})", R"({"facts":[1],"turns":[]})",
          R"({"facts":[],"turns":[],"lastBriefDay":3})"}) {
        const auto file = dir.write("memory.json", text);
        EXPECT_EQ(Memory::load(file), Memory{}) << text;
        EXPECT_EQ(contents(file), text);
    }
    EXPECT_EQ(Memory::load(dir.path() / "missing.json"), Memory{});
}

TEST(Memory, BriefIsDueFromSixOnceADay) {
    const bridge::Calendar berlin{QTimeZone("Europe/Berlin"), QLocale("en_US")};
    auto at = [&](int h, int m) { return *berlin.at(QDate(2026, 12, 17), h, m); };
    EXPECT_FALSE(Memory::isBriefDue(at(5, 59), berlin, std::nullopt));
    EXPECT_TRUE(Memory::isBriefDue(at(6, 0), berlin, std::nullopt));
    EXPECT_TRUE(Memory::isBriefDue(at(6, 0), berlin, "2026-12-16"));
    EXPECT_FALSE(Memory::isBriefDue(at(6, 0), berlin, "2026-12-17"));
    EXPECT_EQ(Memory::dayKey(at(9, 0), berlin), "2026-12-17");
}
