// The projects folder in the real app's settings: a stored choice that is not a folder gives way
// to the usual folders, and the folder dialog opens on the folder shown.
#include "AppFixture.h"

namespace pelu::test::app {

namespace {

class AppProjectsFolderTest : public AppTest {};

} // namespace

TEST_F(AppProjectsFolderTest, AStoredPlainFileGivesWayToTheFirstUsualFolderThatIsAFolder) {
    root.write("home/notes.txt", "a plain file, not a folder");
    root.write("home/Developer", "a plain file where the first usual folder would be");
    root.mkdir("home/Code/pelu");
    writeDefaults(R"({"onboarded": true, "projectsFolder": ")" + home + R"(/notes.txt"})");
    ASSERT_NO_FATAL_FAILURE(launchAndWaitForServer());
    const std::optional<ShownWindow> panel = waitForWindow(isOrbPanel);
    ASSERT_TRUE(panel) << "no orb panel";
    const ShownWindow settings = openSettingsFromTheOrb(*panel);
    ASSERT_FALSE(settings.id.empty());
    const std::string settingsId = std::to_string(std::stoul(settings.id, nullptr, 16));

    // Three steps back from where the focus starts, past "Setup guide…", is "Choose…" beside the
    // folder shown.
    ASSERT_EQ(x11Tool("xdotool", {"key", "shift+Tab", "shift+Tab", "shift+Tab", "space"}).exitCode,
              0);
    std::string dialog;
    ASSERT_TRUE(waitUntil([&] {
        dialog = x11Tool("xdotool", {"getwindowfocus"}).out;
        return !dialog.empty() && dialog != settingsId + "\n";
    })) << "no folder dialog took the focus\n"
        << appLog();
    const std::string dialogName =
        x11Tool("xdotool", {"getwindowname", dialog.substr(0, dialog.size() - 1)}).out;
    EXPECT_TRUE(dialogName.starts_with("Choose the folder that holds your projects"))
        << dialog << " " << settingsId << " " << dialogName;

    // Accepting the dialog as it opened keeps the folder it opened on: the one shown.
    ASSERT_EQ(x11Tool("xdotool", {"key", "Return"}).exitCode, 0);
    std::string stored;
    EXPECT_TRUE(waitUntil([&] {
        const std::optional<Json> defaults = storedDefaults();
        const std::string* folder = defaults ? stringMember(*defaults, "projectsFolder") : nullptr;
        stored = folder ? *folder : "";
        return stored == home + "/Code";
    })) << "stored: "
        << stored << "\n"
        << appLog();
}

} // namespace pelu::test::app
