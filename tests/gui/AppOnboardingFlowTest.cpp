// The first-run welcome in the real app on a fresh home: Return walks it page by page to its
// end, the app remembers it, and a relaunch welcomes no one. At a scale factor of 2 the welcome
// is cut down to the screen, leaving room for a title bar, and scrolls; Return still walks it. With
// PELU_SCREENSHOTS set to a folder, every page is saved there for looking at.
#include "AppFixture.h"

namespace pelu::test::app {
namespace {

struct ScaleCase {
    const char* name;
    const char* scaleFactor; // empty: the screen's own
    int width, height;       // of the welcome on the screen, in pixels
};

void PrintTo(const ScaleCase& c, std::ostream* out) {
    *out << c.name;
}

class AppOnboardingFlowTest : public AppTest, public ::testing::WithParamInterface<ScaleCase> {
protected:
    void screenshot(const std::string& name) {
        const char* folder = std::getenv("PELU_SCREENSHOTS");
        if (!folder || !*folder || findProgram("import").empty())
            return;
        fs::create_directories(folder);
        const std::string file =
            (fs::path(folder) / (std::string(GetParam().name) + "-" + name + ".png")).string();
        EXPECT_EQ(x11Tool("import", {"-window", "root", file}).exitCode, 0) << file;
    }

    // Waits until column `x` of the screen shows something other than `before` and then holds
    // still, so that the page that replaced it has been drawn.
    std::vector<unsigned long> waitForChange(int x, const std::vector<unsigned long>& before) {
        std::vector<unsigned long> now;
        EXPECT_TRUE(waitUntil([&] { return (now = screenColumn(x)) != before; }))
            << "the page did not change";
        std::vector<unsigned long> settled = now;
        waitUntil([&] {
            std::this_thread::sleep_for(200ms);
            now = std::exchange(settled, screenColumn(x));
            return now == settled;
        });
        return settled;
    }
};

TEST_P(AppOnboardingFlowTest, ReturnWalksTheWelcomeToItsEndAndARelaunchWelcomesNoOne) {
    const ScaleCase& c = GetParam();
    if (*c.scaleFactor)
        env["QT_SCALE_FACTOR"] = c.scaleFactor;
    ASSERT_NO_FATAL_FAILURE(launchAndWaitForServer());
    const std::optional<ShownWindow> welcome = waitForWindow(sized(c.width, c.height));
    ASSERT_TRUE(welcome) << "no " << c.width << " x " << c.height << " welcome window\n"
                         << appLog();
    EXPECT_GE(welcome->x, 0);
    EXPECT_GE(welcome->y, 0);
    EXPECT_LE(welcome->x + welcome->width, screenWidth);
    EXPECT_LE(welcome->y + welcome->height, screenHeight);

    const std::string id = std::to_string(std::stoul(welcome->id, nullptr, 16));
    ASSERT_TRUE(waitUntil([&] { return x11Tool("xdotool", {"getwindowfocus"}).out == id + "\n"; }))
        << "the welcome did not take the focus";

    // A column through the pages' text, left of the character, which moves on its own.
    const int column = welcome->x + welcome->width / 10;
    std::vector<unsigned long> shown = waitForChange(column, {});
    const std::vector<std::string> pages{"hello", "ai-tools", "voice", "brain", "try-it"};
    for (size_t page = 0; page < pages.size(); ++page) {
        screenshot(std::to_string(page + 1) + "-" + pages[page]);
        EXPECT_TRUE(storedDefaults().value_or(Json::object()).value("onboarded", false) == false)
            << "onboarded before the last page";
        ASSERT_EQ(x11Tool("xdotool", {"key", "Return"}).exitCode, 0);
        if (page + 1 < pages.size())
            shown = waitForChange(column, shown);
    }
    EXPECT_TRUE(waitUntil([&] { return !findWindow(sized(c.width, c.height)); }))
        << "the welcome is still open after its last page";
    ASSERT_TRUE(waitUntil([&] {
        const std::optional<Json> saved = storedDefaults();
        return saved && saved->value("onboarded", false);
    })) << readWhole(config / "pelu" / "defaults.json");

    stopAll(appPids());
    ASSERT_TRUE(waitUntil([&] { return appPids().empty(); }));
    ASSERT_NO_FATAL_FAILURE(launchAndWaitForServer());
    ASSERT_TRUE(waitForWindow(isOrbPanel)) << "the relaunched app shows no orb";
    EXPECT_FALSE(findWindow(sized(c.width, c.height))) << "the welcome opened again";
}

INSTANTIATE_TEST_SUITE_P(, AppOnboardingFlowTest,
                         ::testing::Values(ScaleCase{"Scale1", "", 520, 560},
                                           ScaleCase{"Scale2", "2", 1040, 720}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace pelu::test::app
