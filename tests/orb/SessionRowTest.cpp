/*
 * Checks the words, colours, layout and repainting of a session row. Most of it needs no window:
 * phase and agent give the status line and the dot, and elapsed seconds give the age. The last
 * test shows the row, moves its clock by hand and lets the event loop run, so that the row's own
 * timer and repaints can be watched. Agent text is looked at both as the value the row holds and
 * as the cleaned, shortened line it shows.
 */
#include "orb/SessionRow.h"

#include "CardTestSupport.h"
#include "SessionTestSupport.h"
#include "orb/PulseDot.h"
#include "orb/Theme.h"

#include <QFontMetricsF>
#include <QTest>
#include <gtest/gtest.h>
#include <limits>
#include <map>
#include <optional>

using namespace pelu;
using namespace pelu::orb;
using namespace pelu::test;
using bridge::Agent;
using bridge::AgentSession;
using bridge::Phase;
using bridge::TimePoint;

// A missing text and an empty one read differently: finished() gives "Done" but finished("") gives
// "Done · " with its separator, and a tool without a summary still ends in a space.
TEST(SessionRow, StatusLineNamesTheProductAndThePhase) {
    struct Case {
        const char* what;
        Agent agent;
        Phase phase;
        QString phaseText;
    } cases[] = {
        {"working with a tool", Agent::claude, working(bridge::ToolCall{"Bash", "npm test"}),
         "Working \u00B7 Bash npm test"},
        {"a tool with an empty summary keeps the space", Agent::codex,
         working(bridge::ToolCall{"Edit", ""}), "Working \u00B7 Edit "},
        {"working without a tool", Agent::copilot, working(), "Thinking\u2026"},
        {"needs permission", Agent::claude, asking("Bash"), "Needs your OK \u00B7 Bash"},
        {"waiting shows the message", Agent::gemini, waiting("Pick a port"), "Pick a port"},
        {"waiting with an empty message", Agent::cursor, waiting(""), ""},
        {"finished without a message", Agent::claude, finished(), "Done"},
        {"finished with an empty message", Agent::claude, finished(""), "Done \u00B7 "},
        {"finished with a message", Agent::codex, finished("All green"), "Done \u00B7 All green"},
        {"idle", Agent::claude, idle(), "Ready"},
        {"text from the agent stays as written", Agent::claude, waiting("*bold* <b>x</b> \u00E9"),
         "*bold* <b>x</b> \u00E9"},
    };
    // Looked up with at below, so an agent used in a case but missing here throws instead of being
    // compared with an empty name.
    const std::map<Agent, QString> products{{Agent::claude, "Claude Code"},
                                            {Agent::codex, "Codex"},
                                            {Agent::copilot, "Copilot"},
                                            {Agent::gemini, "Gemini"},
                                            {Agent::cursor, "Cursor"}};
    for (const Case& c : cases) {
        const AgentSession s = session("s", c.phase, "app", c.agent);
        EXPECT_EQ(SessionRow::phaseText(s.phase), c.phaseText) << c.what;
        // The separator is there whatever the phase says, so an empty waiting message gives
        // "Cursor · ".
        EXPECT_EQ(SessionRow::statusLine(s), products.at(c.agent) + " \u00B7 " + c.phaseText)
            << c.what;
    }
    EXPECT_EQ(SessionRow(session("s", asking("Bash"))).statusLine(),
              "Claude Code \u00B7 Needs your OK \u00B7 Bash");
}

TEST(SessionRow, DotAndBackgroundFollowThePhase) {
    struct Case {
        const char* what;
        Phase phase;
        QColor color;
        bool live;
        // Whether the row gets the danger background; in the table only the two phases that need
        // the user have it.
        bool tinted;
    } cases[] = {
        {"working", working(), Theme::accent(), true, false},
        {"needs permission", asking(), Theme::danger(), true, true},
        {"waiting", waiting("?"), Theme::danger(), true, true},
        {"finished", finished("ok"), Theme::success(), false, false},
        {"idle", idle(), QColor(142, 142, 147), false, false},
    };
    for (const Case& c : cases) {
        const PulseDot dot = SessionRow::dot(c.phase);
        EXPECT_EQ(dot.color, c.color) << c.what;
        EXPECT_EQ(dot.live, c.live) << c.what;
        const SessionRow row(session("s", c.phase));
        EXPECT_EQ(row.backgroundTint(), c.tinted ? std::optional(Theme::danger()) : std::nullopt)
            << c.what;
    }
}

// Ages are rounded down, so 59.5 s still reads "59 sec" and 119 s reads "1 min". The time to the
// next change is what is left of the unit in use: two days and 5 s leave 86400 - 5 = 86395 s.
TEST(SessionRow, AgeCountsInTheLargestWholeUnit) {
    struct Case {
        double seconds;
        QString text;
        double next; // seconds until the text changes
    } cases[] = {
        {0, "0 sec", 1},
        {0.25, "0 sec", 0.75},
        {59.5, "59 sec", 0.5},
        {60, "1 min", 60},
        {119, "1 min", 1},
        {3599, "59 min", 1},
        {3600, "1 hr", 3600},
        {86399, "23 hr", 1},
        {86400, "1 day", 86400},
        {2 * 86400 + 5, "2 days", 86395},
        // A clock that went back, or nonsense, reads as no time at all.
        {-30, "0 sec", 1},
        {std::numeric_limits<double>::quiet_NaN(), "0 sec", 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SessionRow::ageText(c.seconds), c.text) << c.seconds;
        EXPECT_NEAR(SessionRow::secondsToNextAge(c.seconds), c.next, 1e-9) << c.seconds;
    }
    // Extreme times neither overflow nor go negative.
    const TimePoint lo = TimePoint::min();
    const TimePoint hi = TimePoint::max();
    // The start comes first and the end second; an end before the start counts as 0.
    EXPECT_EQ(SessionRow::elapsed(hi, lo), 0);
    // The two times are as far apart as the type allows, so their difference does not fit the type
    // itself and needs a wider range.
    EXPECT_GT(SessionRow::elapsed(lo, hi), 1e9);
    EXPECT_TRUE(SessionRow::ageText(SessionRow::elapsed(lo, hi)).endsWith(" days"));
    // An endless age has no real next change, but the delay must still come out above zero.
    EXPECT_GT(SessionRow::secondsToNextAge(std::numeric_limits<double>::infinity()), 0);
    EXPECT_EQ(SessionRow::elapsed(at(0), at(90)), 90);
}

TEST(SessionRow, AgeDigitsHaveEqualWidths) {
    // With digits of natural width "11" would usually be narrower than "88", and the age would
    // shift as it counts. Here only another digit changes the width, as from 9 to 10.
    EXPECT_EQ(SessionRow::ageWidth("11 sec"), SessionRow::ageWidth("88 sec"));
    EXPECT_EQ(SessionRow::ageWidth("10 min"), SessionRow::ageWidth("47 min"));
    EXPECT_LT(SessionRow::ageWidth("9 sec"), SessionRow::ageWidth("10 sec"));
}

TEST(SessionRow, LongLinesAreCutAndTheAgeKeepsItsPlace) {
    const std::string longName(200, 'p');
    const std::string longMessage(300, 'w');
    SessionRow plain(session("a", waiting("short"), "app"));
    SessionRow cut(session("b", waiting(longMessage), longName));
    // Both rows get the same size, so only their texts could push the age to a different place.
    for (SessionRow* row : {&plain, &cut})
        row->resize(330, SessionRow::rowHeight());

    EXPECT_EQ(plain.shownProject(), "app");
    EXPECT_EQ(plain.shownStatus(), "Claude Code \u00B7 short");
    for (const QString& line : {cut.shownProject(), cut.shownStatus()}) {
        EXPECT_TRUE(line.endsWith(QChar(0x2026))) << line.toStdString();
        EXPECT_FALSE(line.contains('\n'));
    }
    // Measured on the line as shown, so the ellipsis has to fit into the text area too.
    EXPECT_LE(QFontMetricsF(Theme::roundedFont(13, QFont::DemiBold))
                  .horizontalAdvance(cut.shownProject()),
              cut.textRect().width());
    EXPECT_EQ(cut.ageRect(), plain.ageRect());
    EXPECT_LE(cut.textRect().right(), cut.ageRect().left());
    EXPECT_EQ(cut.height(), plain.height()) << "one line each, whatever the length";
}

TEST(SessionRow, AgentTextIsShownOnOneLineWithoutControlCharacters) {
    // U+202E reverses the direction of what follows, so this name would be displayed as
    // "aexe.png"; U+200B takes no room at all. Neither may reach the screen.
    SessionRow row(session("a", waiting("line one\nline\ttwo\r"), "a\u202Egnp.exe\u200B"));
    row.resize(330, SessionRow::rowHeight());
    EXPECT_EQ(row.shownProject(), "agnp.exe");
    // The newline and the tab each become a space, and the carriage return at the end leaves
    // nothing behind.
    EXPECT_EQ(row.shownStatus(), "Claude Code \u00B7 line one line two");
    // The value itself is the agent's text unchanged.
    EXPECT_EQ(row.statusLine(), "Claude Code \u00B7 line one\nline\ttwo\r");
}

TEST(SessionRow, TheAgeCountsOnWhileShownAndRepaintsOnlyItself) {
    // Declared before the row because the row's clock reads it by reference, so it has to outlive
    // the row.
    TimePoint now = at(59.99);
    SessionRow row(session("a", finished("ok"), "app", Agent::claude, 0));
    // The age reads the second clock, which the test moves; the first stands at 0 throughout.
    row.setClocks([] { return 0.0; }, [&now] { return now; });
    row.resize(330, SessionRow::rowHeight());
    EXPECT_EQ(row.shownAge(), "59 sec");
    EXPECT_FALSE(row.ageTicking()) << "not before it is shown";

    row.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&row));
    ASSERT_TRUE(row.ageTicking());
    // The text changes at 60 s, so 60 - 59.99 leaves about 10 ms; the bound allows for rounding
    // and a little more.
    EXPECT_LE(row.ageInterval(), 20) << "the next change is a hundredth of a second away";
    EXPECT_FALSE(row.pulsing()) << "a finished dot is still";

    // refreshAge is not called here: the row's own timer has to fire, read the moved clock and set
    // itself for the next change.
    now = at(75);
    EXPECT_TRUE(QTest::qWaitFor([&row] { return row.shownAge() == "1 min"; }, 2000));
    // At 75 s the next change comes at 120 s, 45 s later; the upper bound leaves 1 ms for rounding
    // up.
    EXPECT_GT(row.ageInterval(), 40'000);
    EXPECT_LE(row.ageInterval(), 45'001);

    // Same width: only the age repaints.
    QTest::qWait(20); // the repaint of the change just made
    now = at(120);
    // Created after the wait above, so the repaint for "1 min" is not among the recorded ones.
    PaintRecorder recorder(&row);
    // The timer is still some 45 s of real time away, so the refresh is made by hand.
    row.refreshAge();
    EXPECT_EQ(row.shownAge(), "2 min");
    QTest::qWait(20);
    ASSERT_FALSE(recorder.events.empty());
    for (const auto& [widget, region] : recorder.events)
        EXPECT_TRUE(row.ageRect().contains(region.boundingRect()));

    // Nothing changed: nothing repaints.
    recorder.events.clear();
    // The clock still stands at 120 s, so the text stays "2 min" and the refresh must not ask for
    // a repaint.
    row.refreshAge();
    QTest::qWait(20);
    EXPECT_TRUE(recorder.events.empty());

    // Hiding the row stops its timer, just as showing it started it.
    row.hide();
    EXPECT_FALSE(row.ageTicking());
}
