// The app's windows as the desktop sees them: each carries the class that the desktop entry
// names, so that docks and task bars group them under the entry, and the app's icon. The fixture
// is in AppFixture.h.
#include "AppFixture.h"

using namespace pelu::test::app;

namespace {

// The value of `key` in the desktop entry, or empty.
std::string desktopEntryValue(const std::string& key) {
    std::ifstream in(PELU_DESKTOP_ENTRY);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(key + "=", 0) == 0) {
            return line.substr(key.size() + 1);
        }
    }
    return {};
}

TEST_F(AppTest, WindowsCarryTheDesktopEntrysClassAndTheIcon) {
    const std::string wmClass = desktopEntryValue("StartupWMClass");
    ASSERT_FALSE(wmClass.empty());
    ASSERT_NO_FATAL_FAILURE(launchAndWaitForServer());
    // The orb and, on a first start, the welcome window.
    std::vector<ShownWindow> windows;
    EXPECT_TRUE(waitUntil([&] { return (windows = viewableWindows()).size() >= 2; }));
    ASSERT_FALSE(windows.empty());
    for (const ShownWindow& window : windows) {
        SCOPED_TRACE(window.id);
        const ProcessResult properties =
            x11Tool("xprop", {"-id", window.id, "WM_CLASS", "_NET_WM_ICON"});
        EXPECT_NE(properties.out.find("WM_CLASS(STRING) = \"pelu\", \"" + wmClass + "\""),
                  std::string::npos)
            << properties.out.substr(0, 200);
        std::string sizes;
        const std::regex size(R"(Icon \((\d+ x \d+)\))");
        for (auto it = std::sregex_iterator(properties.out.begin(), properties.out.end(), size);
             it != std::sregex_iterator(); ++it) {
            sizes += (*it)[1].str() + ";";
        }
        // Every size the app draws, up to the largest that X11 window managers take.
        EXPECT_EQ(sizes, "16 x 16;24 x 24;32 x 32;48 x 48;64 x 64;128 x 128;");
    }
}

} // namespace
