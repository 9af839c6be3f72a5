#include "bridge/AutoApprove.h"

#include "support/TempDir.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace pelu::bridge {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// A project folder beside a folder outside it, with ordinary files, sub-folders, secrets and
// symbolic links that lead to secrets or out of the project.
class AutoApproveTest : public ::testing::Test {
protected:
    AutoApproveTest() {
        root.write("other/file", "outside");
        root.write("other/id_rsa", "outside key");
        for (const char* file : {"notes.txt", "a.txt", "b.txt", "src/main.c", "a/inner.txt", "5",
                                 // secrets
                                 ".env", ".env.local", ".ENV.LOCAL", "config/credentials.json",
                                 "id_rsa.pub", "ID_RSA.PUB", "certs/server.pem", "certs/SERVER.PEM",
                                 "my_token.txt", "MY_TOKEN.TXT", ".git/config", ".GIT/config"}) {
            root.write(std::string("project/") + file, "x");
        }
        fs::create_directory_symlink(root.path() / "other", project() / "elsewhere");
        fs::create_symlink(".env", project() / "readme.txt");
        fs::create_directory_symlink(".git", project() / "history");
        fs::create_symlink(root.path() / "other/file", project() / "-x");
        fs::create_symlink(project() / "notes.txt", project() / "-notes");
        fs::create_symlink("certs/server.pem", project() / "cert-link");
    }

    fs::path project() const { return root.path() / "project"; }
    std::string folder() const { return project().string(); }

    TempDir root;
};

ToolCall pathTool(const std::string& name, std::optional<std::string> path) {
    return ToolCall{.name = name, .summary = name, .path = std::move(path)};
}

ToolCall bash(const std::string& command) {
    return ToolCall{.name = "Bash", .summary = command, .command = command};
}

struct CommandCase {
    std::string command;
    std::optional<std::string> reason; // nullopt: refused
};

TEST_F(AutoApproveTest, ShellCommands) {
    const std::string allowed = "ALLOWED";
    const std::vector<CommandCase> cases = {
        {"ls -la src", allowed},
        {"ls", allowed},
        {"cat", allowed},
        {"pwd", allowed},
        {"whoami", allowed},
        {"date", allowed},
        {"  ls   src  ", allowed}, // repeated spaces: the reason stays the command as given
        {"head notes.txt", allowed},
        {"tail -n5 notes.txt", allowed},
        {"head -n 5 notes.txt", allowed}, // the project holds a file named 5
        {"head -n 6 notes.txt", std::nullopt},
        {"wc -l a.txt", allowed},
        {"wc -c a.txt", std::nullopt}, // "-c" prefix
        {"ls -cl", std::nullopt},
        {"cat --output=x a.txt", std::nullopt},
        {"cat --config a.txt", std::nullopt},
        {"cat a.txt b.txt src/main.c", allowed},
        {"cat ../other/file", std::nullopt},
        {"cat ./a/../b.txt", allowed},
        {"cat elsewhere/file", std::nullopt}, // link out of the project
        {"cat missing.txt", std::nullopt},
        {"ls src/", allowed},
        {"ls .", allowed},
        {"pwd -P", std::nullopt},
        {"date +%s", std::nullopt},
        {"whoami me", std::nullopt},
        {"LS", std::nullopt},
        {"Cat a.txt", std::nullopt},
        {"sudo cat a.txt", std::nullopt},
        {"rm a.txt", std::nullopt},
        {"", std::nullopt},
        {"     ", std::nullopt},
        {"cat .env", std::nullopt},
        {"cat .env.local", std::nullopt},
        {"cat .ENV.LOCAL", std::nullopt},
        {"cat config/credentials.json", std::nullopt},
        {"cat id_rsa.pub", std::nullopt},
        {"cat ID_RSA.PUB", std::nullopt},
        {"cat certs/server.pem", std::nullopt},
        {"cat certs/SERVER.PEM", std::nullopt},
        {"cat my_token.txt", std::nullopt},
        {"cat MY_TOKEN.TXT", std::nullopt},
        {"cat .git/config", std::nullopt},
        {"cat .GIT/config", std::nullopt},
        {"ls .git", std::nullopt},
        {"cat a.txt .env", std::nullopt}, // one bad path refuses the whole command
    };
    for (const CommandCase& c : cases) {
        std::optional<std::string> expected = c.reason ? std::optional(c.command) : std::nullopt;
        EXPECT_EQ(AutoApprove::checkBash(c.command, folder()), expected) << c.command;
        EXPECT_EQ(AutoApprove::check(bash(c.command), folder()), expected) << c.command;
    }
}

TEST_F(AutoApproveTest, EveryShellMetacharacterRefusesAnAllowedCommand) {
    ASSERT_EQ(AutoApprove::checkBash("cat a.txt", folder()), "cat a.txt");
    std::string_view metacharacters = AutoApprove::shellMetacharacters();
    EXPECT_EQ(metacharacters.size(), 24u);
    EXPECT_EQ(metacharacters.find(' '), std::string_view::npos);
    for (char c : metacharacters) {
        for (const std::string& command :
             {std::string("cat a.txt") + c, std::string("cat ") + c + "a.txt",
              std::string(1, c) + "cat a.txt"}) {
            EXPECT_EQ(AutoApprove::checkBash(command, folder()), std::nullopt)
                << "character " << int(c);
        }
    }
}

TEST_F(AutoApproveTest, FlagWithJoinedValueIsRefused) {
    for (const std::string& command :
         {"wc --files0-from=" + (root.path() / "other/id_rsa").string(),
          std::string("wc --files0-from=a.txt"), std::string("ls --color=always"),
          std::string("tail --lines=5 notes.txt")}) {
        EXPECT_EQ(AutoApprove::checkBash(command, folder()), std::nullopt) << command;
    }
    // The same flag with its value as a separate word: the value is checked as a path.
    EXPECT_EQ(AutoApprove::checkBash("wc --files0-from ../other/id_rsa", folder()), std::nullopt);
}

TEST_F(AutoApproveTest, WordsAfterDoubleDashAreFiles) {
    // "-x" leads out of the project; after "--" it is a file, not a flag.
    EXPECT_EQ(AutoApprove::checkBash("cat -- -x", folder()), std::nullopt);
    EXPECT_EQ(AutoApprove::checkBash("cat -- -notes", folder()), "cat -- -notes");
    EXPECT_EQ(AutoApprove::checkBash("cat -- .env", folder()), std::nullopt);
    EXPECT_EQ(AutoApprove::checkBash("ls -la -- src", folder()), "ls -la -- src");
}

TEST_F(AutoApproveTest, LinkToSecretIsSensitive) {
    // The written names look harmless; their targets are secrets inside the project.
    ASSERT_TRUE(AutoApprove::isInside("readme.txt", folder()));
    ASSERT_FALSE(AutoApprove::isSensitive("readme.txt"));
    for (const std::string& path :
         {std::string("readme.txt"), std::string("history/config"), std::string("cert-link"),
          (project() / "readme.txt").string()}) {
        EXPECT_EQ(AutoApprove::check(pathTool("Read", path), folder()), std::nullopt) << path;
        EXPECT_EQ(AutoApprove::check(bash("cat " + path), folder()), std::nullopt) << path;
    }
    EXPECT_EQ(AutoApprove::check(pathTool("LS", "history"), folder()), std::nullopt);
}

TEST(AutoApproveProjectName, FoldersAboveTheProjectDoNotMakeItSecret) {
    // Only what lies below the project folder is judged, not the folder's own name.
    test::TempDir root;
    root.write("tokenizer/src/lib.rs", "x");
    root.write("tokenizer/.env", "x");
    const std::string folder = (root.path() / "tokenizer").string();
    EXPECT_EQ(AutoApprove::check(pathTool("LS", "."), folder), "LS .");
    EXPECT_EQ(AutoApprove::checkBash("ls", folder), "ls");
    EXPECT_EQ(AutoApprove::checkBash("cat src/lib.rs", folder), "cat src/lib.rs");
    EXPECT_EQ(AutoApprove::checkBash("cat src/../.env", folder), std::nullopt);
}

TEST_F(AutoApproveTest, BashWithoutCommandIsNeverAllowed) {
    // The summary falls back to the description when the input has no command string.
    for (const char* input : {R"({"description":"ls"})", R"({"command":["ls"],"path":"a.txt"})",
                              R"({"command":null,"description":"pwd"})"}) {
        std::optional<Json> payload =
            decodeJson(std::string(R"({"tool_name":"Bash","tool_input":)") + input + "}");
        ASSERT_TRUE(payload);
        ToolCall call = ToolCall::fromPayload(*payload);
        EXPECT_FALSE(call.command);
        EXPECT_EQ(AutoApprove::check(call, folder()), std::nullopt) << input;
    }
    EXPECT_EQ(AutoApprove::check(ToolCall{.name = "Bash", .summary = "ls"}, folder()),
              std::nullopt);

    // With a command, that command is judged, not the summary.
    ToolCall call{.name = "Bash", .summary = "pwd", .command = "cat .env"};
    EXPECT_EQ(AutoApprove::check(call, folder()), std::nullopt);
    std::optional<Json> payload =
        decodeJson(R"({"tool_name":"Bash","tool_input":{"command":"ls src","description":"x"}})");
    ASSERT_TRUE(payload);
    EXPECT_EQ(AutoApprove::check(ToolCall::fromPayload(*payload), folder()), "ls src");
}

struct PathToolCase {
    std::string name;
    std::optional<std::string> path;
    std::optional<std::string> reason;
};

TEST_F(AutoApproveTest, PathTools) {
    const std::string absolute = (project() / "src/main.c").string();
    const std::vector<PathToolCase> cases = {
        {"Read", "src/main.c", "Read main.c"},
        {"Read", absolute, "Read main.c"},
        {"Read", "./a/../b.txt", "Read b.txt"},
        {"Grep", "src", "Grep src"},
        {"Glob", "src/", "Glob src"},
        {"LS", ".", "LS ."},
        {"Read", std::nullopt, std::nullopt},
        {"Grep", std::nullopt, "Grep in project"},
        {"Glob", std::nullopt, "Glob in project"},
        {"LS", std::nullopt, "LS in project"},
        {"Grep", "../other", std::nullopt},
        {"Read", "../other/file", std::nullopt},
        {"Read", (root.path() / "other/file").string(), std::nullopt},
        {"Read", "elsewhere/file", std::nullopt},
        {"Read", "missing.txt", std::nullopt},
        {"Read", ".env.local", std::nullopt},
        {"Read", ".ENV.LOCAL", std::nullopt},
        {"Read", "config/credentials.json", std::nullopt},
        {"Read", "ID_RSA.PUB", std::nullopt},
        {"Read", "certs/SERVER.PEM", std::nullopt},
        {"Read", "my_token.txt", std::nullopt},
        {"Grep", ".git", std::nullopt},
        {"Read", ".GIT/config", std::nullopt},
        {"Read", std::string("a.txt\0../../other/file", 22), std::nullopt},
        // Only the four path tools; names compare exactly.
        {"read", "src/main.c", std::nullopt},
        {"Edit", "src/main.c", std::nullopt},
        {"Write", "src/main.c", std::nullopt},
        {"Shell", "src/main.c", std::nullopt},
    };
    for (const PathToolCase& c : cases) {
        EXPECT_EQ(AutoApprove::check(pathTool(c.name, c.path), folder()), c.reason)
            << c.name << " " << c.path.value_or("(none)");
    }
}

TEST_F(AutoApproveTest, ProjectFolderMissingOrEmpty) {
    for (const std::string& missing : {(root.path() / "gone").string(), std::string()}) {
        EXPECT_EQ(AutoApprove::check(pathTool("Read", "notes.txt"), missing), std::nullopt);
        EXPECT_EQ(AutoApprove::check(pathTool("Grep", "/"), missing), std::nullopt);
        EXPECT_EQ(AutoApprove::checkBash("cat notes.txt", missing), std::nullopt);
        // Nothing to resolve: these still pass.
        EXPECT_EQ(AutoApprove::checkBash("ls -la", missing), "ls -la");
        EXPECT_EQ(AutoApprove::check(pathTool("Grep", std::nullopt), missing), "Grep in project");
    }
}

struct InsideCase {
    std::string path;
    bool inside;
};

TEST_F(AutoApproveTest, IsInside) {
    const std::vector<InsideCase> cases = {
        {"notes.txt", true},
        {".", true},
        {"", true},
        {"src", true},
        {"./a/../b.txt", true},
        {(project() / "a/inner.txt").string(), true},
        {folder(), true},
        {"..", false},
        {"../other/file", false},
        {"elsewhere/file", false},
        {"elsewhere", false},
        {"missing.txt", false},
        {"src/missing.c", false},
        {"/", false},
    };
    for (const InsideCase& c : cases) {
        EXPECT_EQ(AutoApprove::isInside(c.path, folder()), c.inside) << c.path;
    }
    // A sibling whose name extends the project's is not inside it.
    root.write("project-old/notes.txt");
    EXPECT_FALSE(AutoApprove::isInside("../project-old/notes.txt", folder()));
    EXPECT_FALSE(AutoApprove::isInside((root.path() / "project-old").string(), folder()));
    // The folder may be written with a trailing slash or through a link.
    EXPECT_TRUE(AutoApprove::isInside("notes.txt", folder() + "/"));
    fs::create_directory_symlink(project(), root.path() / "project-link");
    EXPECT_TRUE(AutoApprove::isInside("notes.txt", (root.path() / "project-link").string()));
    EXPECT_TRUE(AutoApprove::isInside((project() / "notes.txt").string(),
                                      (root.path() / "project-link").string()));
}

TEST(AutoApproveSensitive, ByText) {
    const std::vector<std::string> sensitive = {
        ".env",           ".env.local",
        ".ENV",           "config/.env.production",
        ".netrc",         ".npmrc",
        ".pypirc",        "id_rsa",
        "ID_RSA.PUB",     "id_ed25519",
        "credentials",    "config/credentials.json",
        "secrets",        "secrets.yaml",
        "server.pem",     "certs/SERVER.PEM",
        "tls.key",        "store.p12",
        "login.keychain", ".pem",
        "my_token.txt",   "TOKENS",
        "api-Token",      ".git",
        ".git/config",    "/home/u/.ssh/known",
        ".AWS/config",    "a/.gnupg/b",
        ".docker/x",      ".kube/config",
        "src/.git/",      "a//.ssh//b",
    };
    const std::vector<std::string> harmless = {
        "",
        "/",
        "notes.txt",
        "src/main.c",
        "environment",
        ".envrc",
        "my.env",
        "secret",
        "credentials_old",
        "keys/readme.md",
        "pem",
        "file.pem.txt",
        "monkey",
        "tok.en",
        "x.git",
        ".github/workflows/ci.yml",
        "git/config",
        "ssh/id",
    };
    for (const std::string& path : sensitive) {
        EXPECT_TRUE(AutoApprove::isSensitive(path)) << path;
    }
    for (const std::string& path : harmless) {
        EXPECT_FALSE(AutoApprove::isSensitive(path)) << path;
    }
}

struct LabelCase {
    std::optional<std::string> suggestions;
    std::optional<std::string> label;
};

TEST(AutoApproveLabel, FromSuggestions) {
    const std::string again = "Yes, and don't ask again";
    const std::string againFor = "Yes, and don't ask again for ";
    const std::vector<LabelCase> cases = {
        {R"([{"type":"addRules","behavior":"allow","rules":[{"toolName":"Bash","ruleContent":"npm test"}]}])",
         againFor + "npm test"},
        {R"([{"type":"addRules","behavior":"allow","rules":[{"toolName":"Bash","ruleContent":""}]}])",
         againFor + "Bash"},
        {R"([{"type":"addRules","behavior":"allow","rules":[{"toolName":"Read","ruleContent":7}]}])",
         againFor + "Read"},
        // Only the first rule counts.
        {R"([{"type":"addRules","behavior":"allow","rules":[{},{"toolName":"Bash"}]}])", again},
        {R"([{"type":"addRules","behavior":"allow","rules":[{"toolName":1}]},{"type":"addDirectories"}])",
         "Yes, and always allow this folder"},
        {R"([{"type":"addRules","behavior":"allow","rules":[]}])", again},
        {R"([{"type":"addRules","behavior":"allow","rules":["Bash"]}])", again},
        {R"([{"type":"addRules","behavior":"allow","rules":{"toolName":"Bash"}}])", again},
        {R"([{"type":"addRules","behavior":"deny","rules":[{"toolName":"Bash"}]}])", again},
        {R"([{"type":"addRules","rules":[{"toolName":"Bash"}]}])", again},
        {R"([{"type":"setMode","mode":"acceptEdits"}])", "Yes, and allow all edits this session"},
        {R"([{"type":"setMode","mode":"plan"},{"type":"addDirectories"}])",
         "Yes, and always allow this folder"},
        {R"([{"type":"addDirectories","directories":["/x"]},{"type":"setMode","mode":"acceptEdits"}])",
         "Yes, and always allow this folder"},
        {R"([{"type":"AddDirectories"}])", again},
        {R"([{"type":7},{}])", again},
        {R"([{"type":"removeRules"}])", again},
        {"[]", std::nullopt},
        {"", std::nullopt},
        {"not json", std::nullopt},
        {R"({"type":"addDirectories"})", std::nullopt},
        {R"(["addDirectories"])", std::nullopt},
        {R"([{"type":"addDirectories"},3])", std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const LabelCase& c : cases) {
        std::optional<JSONBlob> blob;
        if (c.suggestions) {
            blob = JSONBlob{*c.suggestions};
        }
        EXPECT_EQ(AutoApprove::alwaysLabel(blob), c.label) << c.suggestions.value_or("(none)");
    }
}

} // namespace
} // namespace pelu::bridge
