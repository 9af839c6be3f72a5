// The desktop actions against real files: a temporary home with project folders, desktop entries
// in temporary data folders whose programs record how they were started, and stand-in terminals
// on PATH that record their arguments and working folder.
#include "assistant/DesktopActions.h"

#include "support/EventLoop.h"
#include "support/Process.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"
#include "support/XServer.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>

using namespace pelu::assistant;
using pelu::test::ProcessResult;
using pelu::test::pumpUntil;
using pelu::test::runProcess;
using pelu::test::ScopedEnv;
using pelu::test::TempDir;
using pelu::test::XServer;
namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

namespace {

// Reads in binary and keeps embedded NULs, which separate the recorded fields. A file that can't
// be opened gives an empty string.
std::string readWhole(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A shell script that writes its physical working folder and then each of its arguments,
// each ended by a NUL, to `record` (whole, once done).
std::string recorderScript(const fs::path& record) {
    // The shell's printf repeats its format until the arguments run out, so each argument becomes
    // one field, and a program started without arguments records its folder alone. The rename at
    // the end matters: waitForRecord takes the file's existence as the sign that it is complete.
    // The path stands in single quotes in the script, so it must not contain one itself.
    return "#!/bin/sh\nprintf '%s\\0' \"$(pwd -P)\" \"$@\" > '" + record.string() +
           ".part' && /bin/mv '" + record.string() + ".part' '" + record.string() + "'\n";
}

// Writes the file and gives it mode 0750; without the execute bit it could not be started as a
// program.
fs::path executable(const TempDir& root, const std::string& relative, const std::string& text) {
    const fs::path path = root.write(relative, text);
    fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    return path;
}

// The recorded working folder, then the arguments; nothing when no program ran within the time.
std::optional<Strings> waitForRecord(const fs::path& record) {
    if (!pumpUntil([&] { return fs::exists(record); })) {
        return std::nullopt;
    }
    Strings fields;
    const std::string text = readWhole(record);
    // Splits at the NULs: "/tmp", NUL, "-e", NUL gives the two fields "/tmp" and "-e". An empty
    // argument is kept as an empty field. Each field has to end with a NUL, the last one too,
    // since the loop moves on from the position of the NUL it found.
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = text.find('\0', start);
        fields.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return fields;
}

// The extra text follows the Exec line as it is, so further keys need their own line ends.
std::string desktopEntry(const std::string& name, const std::string& exec,
                         const std::string& extra = {}) {
    return "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=" + exec + "\n" + extra;
}

// A home folder and data folders of its own: the system folders sys1 (most important) and sys2
// in $XDG_DATA_DIRS, and the user's in $XDG_DATA_HOME.
class DesktopActionsTest : public ::testing::Test {
protected:
    fs::path home() const { return root.path() / "home"; }
    fs::path bin() const { return root.path() / "bin"; }

    // Declared before the variables because their initialisers use its path, and members are
    // initialised in the order of declaration. They are destroyed in reverse, so the folder
    // outlasts the variables that point into it.
    TempDir root;
    ScopedEnv homeVariable{"HOME", (root.path() / "home").c_str()};
    ScopedEnv systemData{
        "XDG_DATA_DIRS",
        ((root.path() / "sys1").string() + ":" + (root.path() / "sys2").string()).c_str()};
    ScopedEnv userData{"XDG_DATA_HOME", (root.path() / "user").c_str()};
};

} // namespace

namespace pelu::assistant::DesktopActions {
// GoogleTest finds this by argument-dependent lookup, so it has to stand in the namespace of
// InstalledApp. A failed comparison then prints names and paths instead of raw bytes.
void PrintTo(const InstalledApp& app, std::ostream* out) {
    *out << app.name << " from " << app.desktopFile;
}
} // namespace pelu::assistant::DesktopActions

// Each case builds a home folder of its own, so folders made for one case can't serve as
// candidates in the next.
TEST_F(DesktopActionsTest, ProjectsFolderIsTheStoredFolderElseTheFirstCandidateThatIsAFolder) {
    struct Case {
        const char* what;
        Strings folders, files;
        std::optional<std::string> stored; // below the home folder
        std::string expected;              // below the home folder
    };
    // An empty pair of braces in the fourth place means nothing is stored, while "" means an empty
    // path is stored; both lead to the candidates. In the case about order, Code wins although src
    // and Documents exist too.
    const std::vector<Case> cases = {
        {"the stored folder", {"work", "Projects"}, {}, "work", "work"},
        {"a stored plain file falls back", {"Projects"}, {"notes"}, "notes", "Projects"},
        {"a stored path that does not exist falls back", {"Code"}, {}, "gone/away", "Code"},
        {"a stored empty path falls back", {"Code"}, {}, "", "Code"},
        {"nothing stored, the first candidate in order",
         {"Documents", "src", "Code"},
         {},
         {},
         "Code"},
        {"a candidate that is a plain file is passed over",
         {"Projects"},
         {"Developer"},
         {},
         "Projects"},
        {"candidates below Documents",
         {"Documents/GitHub", "Documents"},
         {},
         {},
         "Documents/GitHub"},
        {"no candidate: the home folder itself", {"Music"}, {"Code"}, {}, ""},
    };
    for (const Case& c : cases) {
        const TempDir caseHome;
        // Takes the place of the fixture's HOME for this one case.
        const ScopedEnv caseHomeVariable("HOME", caseHome.path().c_str());
        for (const std::string& folder : c.folders)
            caseHome.mkdir(folder);
        for (const std::string& file : c.files)
            caseHome.write(file, "x");
        // Turns the case's relative name into an absolute path. An empty one is passed on as it
        // is: joined to the home folder it would name that folder, which exists, and the case
        // would no longer test an empty path.
        std::optional<std::string> stored = c.stored;
        if (stored && !stored->empty())
            stored = (caseHome.path() / *stored).string();
        // The empty expectation is handled apart because joining an empty path adds a trailing
        // separator, and the two paths would then compare as different.
        EXPECT_EQ(DesktopActions::projectsFolder(stored),
                  c.expected.empty() ? caseHome.path() : caseHome.path() / c.expected)
            << c.what;
    }
}

// The answer is the link's own path, not the folder it leads to. Projects exists as well, so a
// rejected link would show up as that candidate.
TEST_F(DesktopActionsTest, AStoredLinkToAFolderCountsAsThatFolder) {
    const fs::path real = root.mkdir("home/elsewhere/projects");
    root.mkdir("home/Projects");
    fs::create_directory_symlink(real, home() / "my-projects");
    EXPECT_EQ(DesktopActions::projectsFolder((home() / "my-projects").string()),
              home() / "my-projects");
}

// Of the thirteen entries made here six are listed. Hidden folders, plain files, a link to a file,
// a link to nothing and a pipe are left out.
TEST_F(DesktopActionsTest, ListProjectsListsVisibleFoldersAndLinksToFoldersInByteOrder) {
    const fs::path projects = root.mkdir("home/Projects");
    for (const char* folder : {"zeta", "Alpha", "beta", "Zulu", ".git", ".hidden-project", "ünï"})
        root.mkdir("home/Projects/" + std::string(folder));
    root.write("home/Projects/README.md", "hi");
    root.write("home/Projects/Makefile", "");
    const fs::path outside = root.mkdir("elsewhere/linked");
    fs::create_directory_symlink(outside, projects / "linked-project");
    fs::create_symlink(projects / "README.md", projects / "link-to-a-file");
    fs::create_symlink(root.path() / "nowhere", projects / "dangling");
    ASSERT_EQ(::mkfifo((projects / "pipe").c_str(), 0600), 0);

    // Byte order puts capitals before small letters, so "Zulu" comes before "beta", and "ünï"
    // comes last because its first UTF-8 byte is greater than that of any ASCII letter.
    EXPECT_EQ(DesktopActions::listProjects(projects),
              (Strings{"Alpha", "Zulu", "beta", "linked-project", "zeta", "ünï"}));
}

// A missing folder, a plain file and an empty path all give an empty list rather than an
// exception, which would fail the test.
TEST_F(DesktopActionsTest, ListProjectsOfAFolderThatCannotBeListedIsEmpty) {
    root.write("home/a-file", "x");
    for (const fs::path& folder : {home() / "missing", home() / "a-file", fs::path()})
        EXPECT_EQ(DesktopActions::listProjects(folder), Strings{}) << folder;
}

// Each entry below differs from a valid one in the one respect that decides whether it is listed.
// They mostly share an existing program, so a missing program can't be the reason that one of them
// is left out.
TEST_F(DesktopActionsTest, InstalledAppsFollowTheDataFoldersOrderAndWhatTheMenusShow) {
    const std::string program = executable(root, "bin/app", "#!/bin/sh\n").string();
    // The same id in two system folders: the more important one's.
    root.write("sys2/applications/editor.desktop", desktopEntry("Old Editor", program));
    // This entry wins over the one in sys2 by its id, and then loses to the user's entry by its
    // name, so neither system editor is expected in the result.
    root.write("sys1/applications/editor.desktop", desktopEntry("Editor", program));
    // A sub-folder is part of the id.
    root.write("sys1/applications/kde/console.desktop", desktopEntry("Console", program));
    // The user's entry of the same name, under another id, replaces the system's.
    root.write("user/applications/my-editor.desktop", desktopEntry("Editor", program));
    // The user's hidden copy of a system entry removes it.
    root.write("sys2/applications/tool.desktop", desktopEntry("Tool", program));
    // The hidden copy has to have the same id as the system's entry. It hides that entry as well
    // as itself, so the lookup must not go on to sys2 after reading it.
    root.write("user/applications/tool.desktop", desktopEntry("Tool", program, "Hidden=true\n"));
    // Left out as the menus leave them out.
    root.write("sys1/applications/helper.desktop",
               desktopEntry("Helper", program, "NoDisplay=true\n"));
    root.write("sys1/applications/kde-only.desktop",
               desktopEntry("KDE Thing", program, "OnlyShowIn=KDE;\n"));
    // The program is checked for existence, not just the entry's syntax.
    root.write("sys1/applications/uninstalled.desktop",
               desktopEntry("Uninstalled", "/nonexistent/program"));
    root.write("sys1/applications/link.desktop",
               "[Desktop Entry]\nType=Link\nName=Link\nURL=https://example.com\n");
    root.write("sys1/applications/broken.desktop", "not a desktop entry\n");
    // The content is a valid entry; the file's extension alone keeps it out.
    root.write("sys1/applications/notes.txt", desktopEntry("Notes", program));
    // Nothing writes to this pipe, so a plain blocking open for reading would hang the test. Its
    // name ends like an entry's, so the name can't be what excludes it.
    ASSERT_EQ(::mkfifo((root.path() / "user/applications/pipe.desktop").c_str(), 0600), 0);
    // A valid entry made longer by a comment line of 2 MiB, so its size is the reason it is left
    // out.
    root.write("user/applications/huge.desktop",
               desktopEntry("Huge", program, std::string(2 * 1024 * 1024, '#')));

    // The order is part of the check: the user's folder comes before the system's, so Editor
    // stands before Console although the alphabet would have it the other way round.
    const std::vector<DesktopActions::InstalledApp> expected = {
        {"Editor", root.path() / "user/applications/my-editor.desktop"},
        {"Console", root.path() / "sys1/applications/kde/console.desktop"},
    };
    EXPECT_EQ(DesktopActions::installedApps(), expected);
}

// With the variable ignored, the entries come from .local/share below HOME, the default folder for
// user data.
TEST_F(DesktopActionsTest, AUserDataFolderGivenAsARelativePathCountsAsUnset) {
    const std::string program = executable(root, "bin/app", "#!/bin/sh\n").string();
    root.write("home/.local/share/applications/mine.desktop", desktopEntry("Mine", program));
    root.write("home/relative/applications/other.desktop", desktopEntry("Other", program));
    const ScopedEnv relative("XDG_DATA_HOME", "relative");
    const fs::path workingFolder = fs::current_path();
    // From here the relative path would lead to the folder with other.desktop, so wrongly using it
    // would list Other. Without this step the path would lead nowhere and the test would prove
    // less.
    fs::current_path(home());
    const std::vector<DesktopActions::InstalledApp> apps = DesktopActions::installedApps();
    // The working folder belongs to the whole process, so it is put back for the tests that
    // follow.
    fs::current_path(workingFolder);

    const std::vector<DesktopActions::InstalledApp> expected = {
        {"Mine", home() / ".local/share/applications/mine.desktop"}};
    EXPECT_EQ(apps, expected);
}

// Both entries have the same id and name but start different programs, and each program has its
// own record, which shows which of the two was started.
TEST_F(DesktopActionsTest, OpenAppStartsTheUsersEntryWithItsExecLineReadWithoutAShell) {
    const fs::path userRecord = root.path() / "user-app.record";
    const fs::path systemRecord = root.path() / "system-app.record";
    executable(root, "bin/user app", recorderScript(userRecord));
    const fs::path systemProgram = executable(root, "bin/system-app", recorderScript(systemRecord));
    root.write("sys1/applications/notes.desktop",
               desktopEntry("Notes Editor", systemProgram.string()));
    // The program's name contains a blank, so the Exec line has to quote it. The command
    // substitution must arrive as plain text inside one argument, and the field codes for files
    // and addresses must vanish, since nothing is being opened with the app.
    root.write("user/applications/notes.desktop",
               desktopEntry("Notes Editor", "\"" + (bin() / "user app").string() +
                                                "\" --flag \"two words; $(touch pwned)\" %U %f"));

    EXPECT_EQ(DesktopActions::openApp("notes"), (ActionResult{"Opened Notes Editor.", false}));
    const std::optional<Strings> record = waitForRecord(userRecord);
    ASSERT_TRUE(record) << "the user's entry was not started";
    // The first field is the working folder, which this test leaves open. The recorder writes that
    // field even without arguments, so skipping it stays within the list.
    EXPECT_EQ(Strings(record->begin() + 1, record->end()),
              (Strings{"--flag", "two words; $(touch pwned)"}));
    EXPECT_FALSE(fs::exists(systemRecord));
}

TEST_F(DesktopActionsTest, OpenAppAnswersWhenTheProgramCannotStartOrNothingMatches) {
    // An entry without an Exec line is shown but cannot be started.
    root.write("user/applications/broken.desktop",
               "[Desktop Entry]\nType=Application\nName=Broken Tool\n");

    const ActionResult failed = DesktopActions::openApp("broken tool");
    EXPECT_TRUE(failed.failed);
    EXPECT_TRUE(failed.text.starts_with("Couldn't open Broken Tool: ")) << failed.text;
    // Some reason must follow the colon; its wording is left open.
    EXPECT_GT(failed.text.size(), std::string("Couldn't open Broken Tool: ").size());

    // The name comes back as it was asked for, with its capitals and blank.
    EXPECT_EQ(DesktopActions::openApp("Photo Shop"),
              (ActionResult{"I couldn't find an app called Photo Shop.", true}));
}

TEST_F(DesktopActionsTest, OpenAppFallsBackToAKnownSiteByName) {
    struct Case {
        const char* name;
        const char* text;
    };
    // No app of these names is installed here.
    const std::vector<Case> cases = {
        {"Google Maps", "Opened maps.google.com."},
        {"git-hub", "Opened github.com."},
        {"X", "Opened x.com."}, // too short for an app, still a site
    };
    // Names match despite capitals, blanks and hyphens: "git-hub" finds github.com. The answer
    // gives the site's host, not the name that was asked for.
    for (const Case& c : cases)
        EXPECT_EQ(DesktopActions::openApp(c.name), (ActionResult{c.text, false})) << c.name;
}

TEST_F(DesktopActionsTest, OpenURLTakesOnlyHttpAndHttpsAddresses) {
    const std::string refused = "That isn't a web address I can open.";
    struct Case {
        const char* text;
        ActionResult expected;
    };
    const std::vector<Case> cases = {
        {"https://github.com/anthropics", {"Opened github.com.", false}},
        {"HTTPS://GitHub.com", {"Opened github.com.", false}},
        {"Http://example.com:8080/a?b=c#d", {"Opened example.com.", false}},
        {"https://bücher.example/", {"Opened xn--bcher-kva.example.", false}},
        {"github.com", {refused, true}},
        {"www.example.com/path", {refused, true}},
        {"ftp://example.com/file", {refused, true}},
        {"javascript:alert(1)", {refused, true}},
        {"file:///etc/passwd", {refused, true}},
        {"mailto:someone@example.com", {refused, true}},
        {"https://exa mple.com", {refused, true}},
        {"", {refused, true}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DesktopActions::openURL(c.text), c.expected) << c.text;
}

TEST_F(DesktopActionsTest, StartClaudeOpensTheTerminalInTheProjectWithThePromptUnchanged) {
    // A legal folder name with both kinds of quotes, a variable, a command in backticks, an
    // ampersand and a line break; a shell reading it would change it or run part of it.
    const std::string hostile = "it's \"my\" $HOME `id` & co\nnext";
    for (const std::string& folder : {std::string("pelu"), hostile, std::string("-rf")})
        root.mkdir("home/Projects/" + folder);
    // The recorder writes its physical folder, so the expected path needs its links resolved too;
    // the temporary folder may itself lie behind one.
    const fs::path projects = fs::canonical(home() / "Projects");
    const fs::path defaultRecord = root.path() / "x-terminal-emulator.record";
    const fs::path chosenRecord = root.path() / "my-term.record";
    executable(root, "bin/x-terminal-emulator", recorderScript(defaultRecord));
    const fs::path chosen = executable(root, "bin/my-term", recorderScript(chosenRecord));
    const ScopedEnv path("PATH", (bin().string() + ":/usr/bin:/bin").c_str());

    struct Case {
        const char* what;
        const char* terminal; // $TERMINAL, when set
        std::string project;
        std::optional<std::string> prompt;
        std::string folder;
        Strings arguments;
        const fs::path* record;
    };
    const std::string prompt = "say \"hi\" 'there' $(touch pwned) `touch pwned2`; \\ |\nline two";
    // Projects are found by their letters without regard to case or punctuation: "its my home id
    // co next" finds the hostile folder, and "rf" finds "-rf". The prompt loses the blanks and
    // line breaks around it but none inside. It is passed after "--", so claude can't read it as
    // an option, and a prompt that itself begins with a hyphen is left out while Claude still
    // starts.
    const std::vector<Case> cases = {
        {"no prompt", nullptr, "Pelu", {}, "pelu", {"-e", "claude"}, &defaultRecord},
        {"a hostile folder and prompt",
         nullptr,
         "its my home id co next",
         "  " + prompt + "\n",
         hostile,
         {"-e", "claude", "--", prompt},
         &defaultRecord},
        {"a folder named like an option",
         nullptr,
         "rf",
         "go",
         "-rf",
         {"-e", "claude", "--", "go"},
         &defaultRecord},
        {"a prompt beginning with a hyphen",
         nullptr,
         "pelu",
         "--yolo",
         "pelu",
         {"-e", "claude"},
         &defaultRecord},
        {"$TERMINAL by name",
         "my-term",
         "pelu",
         "hi",
         "pelu",
         {"-e", "claude", "--", "hi"},
         &chosenRecord},
        {"$TERMINAL by path", chosen.c_str(), "pelu", {}, "pelu", {"-e", "claude"}, &chosenRecord},
        {"$TERMINAL not installed",
         "no-such-terminal",
         "pelu",
         {},
         "pelu",
         {"-e", "claude"},
         &defaultRecord},
    };
    for (const Case& c : cases) {
        // A record left by the case before would satisfy the wait at once and be compared in place
        // of the new one.
        fs::remove(defaultRecord);
        fs::remove(chosenRecord);
        const ScopedEnv terminal("TERMINAL", c.terminal);
        // The answer names the folder as it is on disk, so asking for "Pelu" is answered with
        // "pelu".
        EXPECT_EQ(DesktopActions::startClaude(c.project, c.prompt, home() / "Projects"),
                  (ActionResult{"Started Claude in " + c.folder + ".", false}))
            << c.what;
        const std::optional<Strings> record = waitForRecord(*c.record);
        ASSERT_TRUE(record) << c.what << ": the terminal did not start";
        // Same layout as the record: the working folder first, then the arguments. The project
        // reaches the terminal as its working folder and not as an argument.
        Strings expected{(projects / c.folder).string()};
        expected.insert(expected.end(), c.arguments.begin(), c.arguments.end());
        EXPECT_EQ(*record, expected) << c.what;
    }
    // Nothing went through a shell.
    EXPECT_FALSE(fs::exists(projects / hostile / "pwned"));
    // The commands in the prompt name no folder, so their files would appear in the terminal's
    // working folder, which for this prompt is the hostile project.
    EXPECT_FALSE(fs::exists(projects / hostile / "pwned2"));
}

TEST_F(DesktopActionsTest, StartClaudeAnswersForAnUnknownProjectOrAMissingTerminal) {
    root.mkdir("home/Projects/pelu");
    root.mkdir("empty-bin");
    // The file exists and is executable, yet it can't start because its interpreter is missing.
    // That makes the failure show up at the start and not in the search for a terminal.
    executable(root, "bin/broken-term", "#!/nonexistent/interpreter\n");
    const std::string noTerminal =
        "I couldn't open a terminal. Install one, or set TERMINAL to yours.";
    struct Case {
        const char* what;
        std::string path;
        const char* terminal;
        std::string project;
        ActionResult expected;
    };
    // The project is looked up before the terminal matters: in the first two cases the search path
    // holds no working terminal either, and still the answer is about the project. A name without
    // letters matches nothing, rather than matching the first folder. The last two cases use an
    // existing project, so the terminal is what fails.
    const std::vector<Case> cases = {
        {"an unknown project, named as said",
         (root.path() / "bin").string(),
         nullptr,
         "The Website!",
         {"I couldn't find a project called The Website!.", true}},
        {"a name without letters",
         (root.path() / "bin").string(),
         nullptr,
         "--",
         {"I couldn't find a project called --.", true}},
        {"no terminal installed",
         (root.path() / "empty-bin").string(),
         nullptr,
         "pelu",
         {noTerminal, true}},
        {"a terminal that cannot start",
         (root.path() / "empty-bin").string(),
         (root.path() / "bin/broken-term").c_str(),
         "pelu",
         {noTerminal, true}},
    };
    for (const Case& c : cases) {
        const ScopedEnv path("PATH", c.path.c_str());
        const ScopedEnv terminal("TERMINAL", c.terminal);
        EXPECT_EQ(DesktopActions::startClaude(c.project, "hi", home() / "Projects"), c.expected)
            << c.what;
    }
}

// The opening happens in a separate probe program, so it can have a display, a Qt platform and a
// search path of its own without changing those of the test process.
TEST_F(DesktopActionsTest, AddressesAndKnownSitesReachTheDesktopsOpener) {
    const XServer display;
    if (!display.running())
        GTEST_SKIP() << "no Xvfb";
    // Qt hands web addresses to xdg-open when it is installed: here, one that records them.
    const fs::path record = root.path() / "xdg-open.record";
    executable(root, "bin/xdg-open", recorderScript(record));
    struct Case {
        const char* action;
        const char* argument;
        const char* answer;
        const char* opened;
    };
    // Scheme and host are put in small letters, while path, query and fragment arrive unchanged.
    // The ampersand in the query would split the command if a shell read the address.
    const std::vector<Case> cases = {
        {"url", "HTTPS://Example.com/path?q=1&r=two#top", "done Opened example.com.\n",
         "https://example.com/path?q=1&r=two#top"},
        {"app", "Google Maps", "done Opened maps.google.com.\n", "https://maps.google.com"},
    };
    for (const Case& c : cases) {
        // As with the terminals, an old record would be taken for the new one.
        fs::remove(record);
        const ProcessResult probe = runProcess(PELU_OPEN_PROBE, {c.action, c.argument}, "",
                                               {{"DISPLAY", display.display()},
                                                {"QT_QPA_PLATFORM", "xcb"},
                                                {"PATH", bin().string() + ":/usr/bin:/bin"}});
        EXPECT_EQ(probe.out, c.answer) << c.argument << "\n" << probe.err;
        const std::optional<Strings> opened = waitForRecord(record);
        ASSERT_TRUE(opened) << c.argument << ": nothing reached the opener\n" << probe.err;
        // Skips the working folder and expects the address as the one argument.
        EXPECT_EQ(Strings(opened->begin() + 1, opened->end()), Strings{c.opened}) << c.argument;
    }
}
