/*
 * Turns a folder, an optional prompt and a terminal program into a command whose parts are kept
 * apart. The folder becomes the working directory and never shows up among the arguments, while a
 * usable prompt follows "--" as one single argument. A prompt that cannot be used is dropped
 * without an error, and the window still opens with claude alone.
 */
#include "assistant/TerminalScript.h"

#include <gtest/gtest.h>

using namespace pelu::assistant;
using Arguments = std::vector<std::string>;

TEST(TerminalScript, NewWindowPassesFolderAndPromptAsTheyStandNeverAsAShellLine) {
    struct Case {
        const char* what;
        std::string folder;
        std::optional<std::string> prompt;
        Arguments arguments;
    };
    // Trimming comes before the check for a hyphen: "  -p x" becomes "-p x" and is dropped,
    // whereas "a -b" begins with a letter and stays. Only the ends are trimmed, so the newline
    // inside the two-line prompt survives. When nothing is left after trimming, the "--" goes too.
    const std::vector<Case> cases = {
        {"no prompt", "/home/u/Projects/pelu", {}, {"-e", "claude"}},
        {"a prompt", "/home/u/p", "fix the tests", {"-e", "claude", "--", "fix the tests"}},
        {"a prompt trimmed of blanks and newlines",
         "/home/u/p",
         " \n\tfix it \r\n",
         {"-e", "claude", "--", "fix it"}},
        {"an empty prompt", "/home/u/p", "", {"-e", "claude"}},
        {"a prompt of blanks only", "/home/u/p", " \n\t ", {"-e", "claude"}},
        {"a prompt beginning with a hyphen", "/home/u/p", "--dangerously-skip", {"-e", "claude"}},
        {"a hyphen after leading blanks", "/home/u/p", "  -p x", {"-e", "claude"}},
        {"a hyphen inside is kept", "/home/u/p", "a -b", {"-e", "claude", "--", "a -b"}},
        {"quotes, dollars, backticks and newlines",
         "/home/u/it's \"my\" $HOME `id`\nnext",
         "say \"hi\" 'there' $(rm -rf ~) `reboot` \\ ;&|\nline two",
         {"-e", "claude", "--", "say \"hi\" 'there' $(rm -rf ~) `reboot` \\ ;&|\nline two"}},
        {"a unicode prompt",
         "/home/u/プロジェクト",
         "修正して",
         {"-e", "claude", "--", "修正して"}},
    };
    for (const Case& c : cases) {
        const Command command =
            TerminalScript::newWindow(c.folder, c.prompt, "x-terminal-emulator");
        EXPECT_EQ(command.program, "x-terminal-emulator") << c.what;
        EXPECT_EQ(command.arguments, c.arguments) << c.what;
        EXPECT_EQ(command.workingDirectory, std::filesystem::path(c.folder)) << c.what;
    }
}
