/*
 * Checks the capitals a HUDLabel shows for a given text and the font it uses, without opening a
 * window.
 */
#include "orb/HUDLabel.h"

#include "orb/Theme.h"

#include <QFont>
#include <gtest/gtest.h>
#include <vector>

using namespace pelu::orb;

TEST(HUDLabel, ShowsCapitalsInTheRoundedFace) {
    struct Row {
        QString text;
        QString shown;
    };
    // Capitals can be longer than the input: the ß of "straße" becomes SS, so 6 letters come out
    // as 7. Text already in capitals and empty text stay as they are.
    const std::vector<Row> rows = {
        {"waiting", "WAITING"},
        {"ALREADY", "ALREADY"},
        {"Mixed 42 · café", "MIXED 42 · CAFÉ"},
        {QString::fromUtf8("straße"), "STRASSE"},
        {"", ""},
    };
    for (const Row& row : rows) {
        EXPECT_EQ((HUDLabel{row.text, Theme::accent()}.shownText()), row.shown)
            << row.text.toStdString();
    }
    const QFont font = HUDLabel::font();
    EXPECT_EQ(font.family(), "Quicksand");
    EXPECT_EQ(font.pixelSize(), 10);
    EXPECT_EQ(font.weight(), QFont::DemiBold);
    EXPECT_EQ(font.letterSpacingType(), QFont::AbsoluteSpacing);
    EXPECT_NEAR(font.letterSpacing(), 0.8, 0.01);
}
