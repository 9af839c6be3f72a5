// The texts of a card beside the orb in the real application, read back from the screen.
// The fixture is in AppFixture.h.
#include "AppFixture.h"

using namespace std::chrono_literals;
using namespace pelu::test::app;

namespace {

// A run of screen rows of a card holding grey text (white, or white dimmed, on the dark card):
// where the text starts and ends, and whether the rows also hold the accent right of the text
// (a tool chip).
struct TextBand {
    int top = 0, bottom = 0;
    int left = 0, right = 0;
    bool accent = false;
    int width() const { return right - left + 1; }
};

struct Rgb {
    int r, g, b;
    explicit Rgb(unsigned long pixel)
        : r(static_cast<int>((pixel >> 16) & 0xff)), g(static_cast<int>((pixel >> 8) & 0xff)),
          b(static_cast<int>(pixel & 0xff)) {}
    int light() const { return std::max({r, g, b}); }
    bool grey() const { return std::max({r, g, b}) - std::min({r, g, b}) <= 24; }
    bool accent() const { return b >= 150 && b - r >= 90; }
};

// The bands of grey text of a card `width` pixels wide, from the top; `pixels` row by row. The
// card's colour on each row is taken at `margin` / 3, left of the text.
std::vector<TextBand> textBands(const std::vector<unsigned long>& pixels, int width, int margin) {
    std::vector<TextBand> bands;
    const int height = width > 0 ? static_cast<int>(pixels.size()) / width : 0;
    std::optional<TextBand> open;
    for (int y = 0; y < height; ++y) {
        const auto at = [&](int x) { return Rgb(pixels[static_cast<size_t>(y) * width + x]); };
        const int card = at(margin / 3).light();
        int left = width, right = -1;
        bool accent = false;
        for (int x = margin; x < width - margin; ++x) {
            const Rgb pixel = at(x);
            if (pixel.accent() && x > margin + 40)
                accent = true;
            if (accent || !pixel.grey() || pixel.light() < card + 30)
                continue;
            left = std::min(left, x);
            right = std::max(right, x);
        }
        if (right < 0) {
            if (open)
                bands.push_back(*std::exchange(open, std::nullopt));
            continue;
        }
        if (!open)
            open = TextBand{y, y, left, right, false};
        open->bottom = y;
        open->left = std::min(open->left, left);
        open->right = std::max(open->right, right);
        open->accent = open->accent || accent;
    }
    if (open)
        bands.push_back(*open);
    return bands;
}

} // namespace

// The tool's description sits under the command at 11.5 px, "wants to use" above it at 12 px.
// With the same words in both, the description must come out narrower: a half size drawn at
// the whole size next to it would be exactly as wide.
TEST_F(AppTest, APermissionCardDrawsItsDetailAtItsHalfPixelSize) {
    writeDefaults(R"({"onboarded": true})");
    ASSERT_NO_FATAL_FAILURE(launchAndWaitForServer());
    ASSERT_TRUE(waitForWindow(isOrbPanel)) << "no orb panel";

    ChildProcess& hook = askThroughHook(
        R"({"session_id":"s1","hook_event_name":"PermissionRequest","cwd":"/tmp/x",)"
        R"("tool_name":"Bash","tool_input":{"command":"ls","description":"wants to use"}})");
    ASSERT_TRUE(hook.started());
    ASSERT_TRUE(waitForLog("dev.pelu.Pelu.asks: ask ")) << "the app never logged the ask\n"
                                                        << appLog();
    const std::optional<ShownWindow> panel = waitForWindow(
        [](const ShownWindow& w) { return isOrbPanel(w) && w.width >= cardWidth + 148; });
    ASSERT_TRUE(panel) << "no card beside the orb";
    // The card grows in for about half a second.
    std::this_thread::sleep_for(1200ms);

    const ShownWindow card{"card", panel->x + cardInset, panel->y + cardInset, cardWidth,
                           std::min(400, screenHeight - panel->y - cardInset)};
    constexpr int padding = 15;
    const std::vector<TextBand> bands = textBands(screenPixels(card), card.width, padding);
    const auto words =
        std::find_if(bands.begin(), bands.end(), [](const TextBand& band) { return band.accent; });
    ASSERT_NE(words, bands.end()) << "no \"wants to use\" beside the tool's chip";
    const auto detail = std::find_if(words + 1, bands.end(), [&](const TextBand& band) {
        return std::abs(band.left - words->left) <= 2;
    });
    ASSERT_NE(detail, bands.end()) << "no description under the command";

    // Drawn at 12 px both are 69 px wide here, at 11.5 px the description 67, at 11 px 64.
    EXPECT_LT(detail->width(), words->width())
        << "the description is as wide as the same words at 12 px";
    EXPECT_GT(detail->width(), words->width() * 11.25 / 12)
        << "the description is as narrow as the same words at 11 px";
}
