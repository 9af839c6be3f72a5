#include "orb/SessionsCard.h"

#include "CardTestSupport.h"
#include "orb/Theme.h"

#include <QFontMetricsF>
#include <QPaintEvent>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <map>
#include <memory>

using namespace pelu;
using namespace pelu::orb;
using bridge::Agent;
using bridge::AgentSession;
using bridge::Phase;
using bridge::TimePoint;

namespace {

const TimePoint base = bridge::timeFromSeconds(1'800'000'000);

TimePoint at(double seconds) {
    return base + std::chrono::duration_cast<bridge::Clock::duration>(bridge::Seconds(seconds));
}

AgentSession session(std::string id, Phase phase, std::string project = "app",
                     Agent agent = Agent::claude, double updated = 0) {
    AgentSession s;
    s.id = {std::move(id), agent};
    s.project = std::move(project);
    s.phase = std::move(phase);
    s.updatedAt = at(updated);
    return s;
}

Phase working(std::optional<bridge::ToolCall> tool = {}) {
    return Phase{Phase::Working{std::move(tool)}};
}
Phase asking(std::string tool = "Bash") {
    return Phase{Phase::NeedsPermission{{std::move(tool), "ls"}}};
}
Phase waiting(std::string message) {
    return Phase{Phase::Waiting{std::move(message)}};
}
Phase finished(std::optional<std::string> last = {}) {
    return Phase{Phase::Finished{std::move(last)}};
}
Phase idle() {
    return Phase{Phase::Idle{}};
}

using pelu::test::PaintRecorder;

// A sessions card on a hand-driven wall clock and pulse clock, its clicks collected.
class SessionsCardTest : public ::testing::Test {
protected:
    SessionsCard& make(std::vector<AgentSession> sessions) {
        card = std::make_unique<SessionsCard>(
            std::move(sessions), [this] { ++settingsOpened; },
            [this](const AgentSession& s) { selected.push_back(s); });
        card->setClocks([this] { return pulse; }, [this] { return now; });
        return *card;
    }

    std::vector<std::string> rowIds() const {
        std::vector<std::string> ids;
        for (const SessionRow* row : card->rows())
            ids.push_back(row->session().id.raw);
        return ids;
    }

    double pulse = 100;
    TimePoint now = at(5);
    std::unique_ptr<SessionsCard> card;
    int settingsOpened = 0;
    std::vector<AgentSession> selected;
};

} // namespace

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
    const std::map<Agent, QString> products{{Agent::claude, "Claude Code"},
                                            {Agent::codex, "Codex"},
                                            {Agent::copilot, "Copilot"},
                                            {Agent::gemini, "Gemini"},
                                            {Agent::cursor, "Cursor"}};
    for (const Case& c : cases) {
        const AgentSession s = session("s", c.phase, "app", c.agent);
        EXPECT_EQ(SessionRow::phaseText(s.phase), c.phaseText) << c.what;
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
    EXPECT_EQ(SessionRow::elapsed(hi, lo), 0);
    EXPECT_GT(SessionRow::elapsed(lo, hi), 1e9);
    EXPECT_TRUE(SessionRow::ageText(SessionRow::elapsed(lo, hi)).endsWith(" days"));
    EXPECT_GT(SessionRow::secondsToNextAge(std::numeric_limits<double>::infinity()), 0);
    EXPECT_EQ(SessionRow::elapsed(at(0), at(90)), 90);
}

TEST(SessionRow, AgeDigitsHaveEqualWidths) {
    EXPECT_EQ(SessionRow::ageWidth("11 sec"), SessionRow::ageWidth("88 sec"));
    EXPECT_EQ(SessionRow::ageWidth("10 min"), SessionRow::ageWidth("47 min"));
    EXPECT_LT(SessionRow::ageWidth("9 sec"), SessionRow::ageWidth("10 sec"));
}

TEST(SessionRow, LongLinesAreCutAndTheAgeKeepsItsPlace) {
    const std::string longName(200, 'p');
    const std::string longMessage(300, 'w');
    SessionRow plain(session("a", waiting("short"), "app"));
    SessionRow cut(session("b", waiting(longMessage), longName));
    for (SessionRow* row : {&plain, &cut})
        row->resize(330, SessionRow::rowHeight());

    EXPECT_EQ(plain.shownProject(), "app");
    EXPECT_EQ(plain.shownStatus(), "Claude Code \u00B7 short");
    for (const QString& line : {cut.shownProject(), cut.shownStatus()}) {
        EXPECT_TRUE(line.endsWith(QChar(0x2026))) << line.toStdString();
        EXPECT_FALSE(line.contains('\n'));
    }
    EXPECT_LE(QFontMetricsF(Theme::roundedFont(13, QFont::DemiBold))
                  .horizontalAdvance(cut.shownProject()),
              cut.textRect().width());
    EXPECT_EQ(cut.ageRect(), plain.ageRect());
    EXPECT_LE(cut.textRect().right(), cut.ageRect().left());
    EXPECT_EQ(cut.height(), plain.height()) << "one line each, whatever the length";
}

TEST(SessionRow, AgentTextIsShownOnOneLineWithoutControlCharacters) {
    SessionRow row(session("a", waiting("line one\nline\ttwo\r"), "a\u202Egnp.exe\u200B"));
    row.resize(330, SessionRow::rowHeight());
    EXPECT_EQ(row.shownProject(), "agnp.exe");
    EXPECT_EQ(row.shownStatus(), "Claude Code \u00B7 line one line two");
    // The value itself is the agent's text unchanged.
    EXPECT_EQ(row.statusLine(), "Claude Code \u00B7 line one\nline\ttwo\r");
}

TEST(SessionRow, TheAgeCountsOnWhileShownAndRepaintsOnlyItself) {
    TimePoint now = at(59.99);
    SessionRow row(session("a", finished("ok"), "app", Agent::claude, 0));
    row.setClocks([] { return 0.0; }, [&now] { return now; });
    row.resize(330, SessionRow::rowHeight());
    EXPECT_EQ(row.shownAge(), "59 sec");
    EXPECT_FALSE(row.ageTicking()) << "not before it is shown";

    row.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&row));
    ASSERT_TRUE(row.ageTicking());
    EXPECT_LE(row.ageInterval(), 20) << "the next change is a hundredth of a second away";
    EXPECT_FALSE(row.pulsing()) << "a finished dot is still";

    now = at(75);
    EXPECT_TRUE(QTest::qWaitFor([&row] { return row.shownAge() == "1 min"; }, 2000));
    EXPECT_GT(row.ageInterval(), 40'000);
    EXPECT_LE(row.ageInterval(), 45'001);

    // Same width: only the age repaints.
    QTest::qWait(20); // the repaint of the change just made
    now = at(120);
    PaintRecorder recorder(&row);
    row.refreshAge();
    EXPECT_EQ(row.shownAge(), "2 min");
    QTest::qWait(20);
    ASSERT_FALSE(recorder.events.empty());
    for (const auto& [widget, region] : recorder.events)
        EXPECT_TRUE(row.ageRect().contains(region.boundingRect()));

    // Nothing changed: nothing repaints.
    recorder.events.clear();
    row.refreshAge();
    QTest::qWait(20);
    EXPECT_TRUE(recorder.events.empty());

    row.hide();
    EXPECT_FALSE(row.ageTicking());
}

TEST_F(SessionsCardTest, OnlyLiveDotsRepaintWhileIdle) {
    make({session("work", working(), "api"), session("done", finished(), "web"),
          session("ask", asking(), "cli")});
    card->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(card.get()));
    const std::vector<SessionRow*>& rows = card->rows();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_TRUE(rows[0]->pulsing());
    EXPECT_FALSE(rows[1]->pulsing());
    EXPECT_TRUE(rows[2]->pulsing());
    EXPECT_GE(rows[0]->frameInterval(), 1000 / PulseDot::frameRate);

    PaintRecorder recorder(card.get());
    QTest::qWait(150);
    ASSERT_FALSE(recorder.events.empty()) << "the live dots repaint";
    std::vector<QRect> dots;
    for (SessionRow* row : {rows[0], rows[2]})
        dots.emplace_back(row->mapTo(card.get(), row->dotRect().topLeft()), row->dotRect().size());
    for (const QRect& dot : dots)
        EXPECT_LE(dot.width() * dot.height(), 20 * 20);
    for (const auto& [widget, region] : recorder.events) {
        for (const QRect& part : region) {
            const QRect painted = part.translated(widget->mapTo(card.get(), QPoint()));
            EXPECT_TRUE(dots[0].contains(painted) || dots[1].contains(painted))
                << widget->metaObject()->className() << " repainted outside a dot";
        }
        EXPECT_NE(widget, rows[1]);
    }

    card->hide();
    EXPECT_FALSE(rows[0]->pulsing());
    EXPECT_FALSE(rows[0]->ageTicking());
}

TEST_F(SessionsCardTest, LaysOutHeaderRowsAndFooterForAnyNumberOfSessions) {
    const int rowHeight = SessionRow::rowHeight();
    int emptyHeight = 0;
    for (int count : {0, 1, 3, 12}) {
        std::vector<AgentSession> sessions;
        for (int i = 0; i < count; ++i)
            sessions.push_back(session("s" + std::to_string(i), i % 2 ? idle() : asking()));
        make(sessions);
        SCOPED_TRACE(count);

        EXPECT_EQ(card->sizeHint().width(), 360);
        EXPECT_EQ(card->size(), card->sizeHint());
        EXPECT_EQ(card->countText(), QString::number(count) + " watched");
        EXPECT_EQ(HUDLabel({card->countText(), {}}).shownText(),
                  QString::number(count) + " WATCHED");
        EXPECT_EQ(card->tint(), std::nullopt);
        EXPECT_EQ(card->showsQuietText(), count == 0);
        EXPECT_EQ(card->quietRect().isEmpty(), count != 0);
        EXPECT_EQ(card->showsHint(), count != 0);
        EXPECT_EQ(card->hintRect().isEmpty(), count == 0);
        ASSERT_EQ(card->rows().size(), static_cast<size_t>(count));

        // The link sits at the right of the footer, below everything else; the hint at its left.
        const QRect link = card->settingsLink()->geometry();
        EXPECT_EQ(link.right() + 1, 360 - SessionsCard::padding);
        EXPECT_LE(link.bottom() + 1 + SessionsCard::padding, card->height());
        EXPECT_GE(link.bottom() + 1 + SessionsCard::padding + 4, card->height());
        if (count != 0) {
            EXPECT_EQ(card->hintRect().left(), SessionsCard::padding);
            EXPECT_LT(card->hintRect().right(), link.left());
            EXPECT_GT(link.top(), card->rows().back()->geometry().bottom());
        } else {
            EXPECT_GT(link.top(), card->quietRect().bottom());
        }

        // Rows one under the other at the full inner width, 10 apart; nothing cut or scrolled.
        int previousBottom = -1;
        for (const SessionRow* row : card->rows()) {
            EXPECT_EQ(row->geometry().left(), SessionsCard::padding);
            EXPECT_EQ(row->width(), SessionsCard::contentWidth);
            EXPECT_EQ(row->height(), rowHeight);
            if (previousBottom >= 0) {
                EXPECT_EQ(row->geometry().top(), previousBottom + 1 + SessionsCard::spacing);
            }
            previousBottom = row->geometry().bottom();
            EXPECT_TRUE(card->rect().contains(row->geometry()));
            EXPECT_EQ(row->toolTip(), "Show this session's terminal");
        }
        if (count == 0)
            emptyHeight = card->height();
        if (count == 12) {
            EXPECT_GT(card->height(), 12 * rowHeight) << "the card grows with the rows";
            EXPECT_GT(card->height(), emptyHeight);
        }
    }
}

TEST_F(SessionsCardTest, KeepsTheGivenOrder) {
    // A finished session ahead of an urgent one: the card does not sort.
    make({session("b", finished()), session("a", asking()), session("c", idle())});
    EXPECT_EQ(rowIds(), (std::vector<std::string>{"b", "a", "c"}));
}

TEST_F(SessionsCardTest, ARowClickSelectsItsSessionAndTheLinkOpensSettings) {
    make({session("one", working(), "api"), session("two", asking(), "web", Agent::codex)});
    QSignalSpy chosen(card.get(), &SessionsCard::sessionSelected);
    QSignalSpy settings(card.get(), &SessionsCard::settingsRequested);
    card->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(card.get()));

    // Anywhere in the row counts, also its empty middle.
    SessionRow* second = card->rows()[1];
    QTest::mouseClick(second, Qt::LeftButton, {},
                      QPoint(second->width() / 2, second->height() / 2));
    ASSERT_EQ(selected.size(), 1u);
    EXPECT_EQ(selected[0].id, (bridge::SessionID{"two", Agent::codex}));
    ASSERT_EQ(chosen.size(), 1);
    EXPECT_EQ(chosen[0][0].value<AgentSession>(), selected[0]);
    EXPECT_EQ(settingsOpened, 0);

    // The rounded corner itself is outside the row (QPoint(0, 0) would mean the centre).
    QTest::mouseClick(second, Qt::LeftButton, {}, QPoint(1, 1));
    EXPECT_EQ(selected.size(), 1u) << "corner";
    // Only the left button.
    QTest::mouseClick(second, Qt::RightButton, {}, QPoint(20, 10));
    EXPECT_EQ(selected.size(), 1u) << "right";

    QTest::mouseClick(card->settingsLink(), Qt::LeftButton);
    EXPECT_EQ(settingsOpened, 1);
    EXPECT_EQ(settings.size(), 1);
    EXPECT_EQ(selected.size(), 1u);
}

TEST_F(SessionsCardTest, TheBoardMayChangeFromInsideAClick) {
    std::vector<AgentSession> sessions{session("one", working()), session("two", idle()),
                                       session("three", finished())};
    card = std::make_unique<SessionsCard>(
        sessions, [] {},
        [this](const AgentSession& s) {
            selected.push_back(s);
            // Jumping to a session changes the board at once: fewer sessions, another order.
            card->setSessions({session("three", finished()), session("x", idle())});
        });
    card->setClocks([this] { return pulse; }, [this] { return now; });
    card->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(card.get()));
    QPointer<SessionRow> last = card->rows()[2];
    QTest::mouseClick(last, Qt::LeftButton, {}, QPoint(30, 10));
    ASSERT_EQ(selected.size(), 1u);
    EXPECT_EQ(selected[0].id.raw, "three");
    EXPECT_EQ(rowIds(), (std::vector<std::string>{"three", "x"}));
    EXPECT_EQ(card->countText(), "2 watched");
    // The row that went away is gone once the click is over.
    EXPECT_TRUE(QTest::qWaitFor([&last] { return last.isNull(); }, 2000));

    // A click on a reused row reports the session it shows now.
    QTest::mouseClick(card->rows()[1], Qt::LeftButton, {}, QPoint(30, 10));
    ASSERT_EQ(selected.size(), 2u);
    EXPECT_EQ(selected[1].id.raw, "x");
}

TEST_F(SessionsCardTest, NewSessionsShowAndTheCardReportsItsHeight) {
    make({});
    card->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(card.get()));
    QSignalSpy heights(card.get(), &SessionsCard::heightChanged);
    card->setSessions({session("a", working()), session("b", idle())});
    ASSERT_EQ(heights.size(), 1);
    EXPECT_EQ(heights[0][0].toInt(), card->height());
    for (SessionRow* row : card->rows())
        EXPECT_TRUE(row->isVisible());
    EXPECT_TRUE(card->rows()[0]->pulsing());
    // The same list again changes nothing.
    card->setSessions({session("a", working()), session("b", idle())});
    EXPECT_EQ(heights.size(), 1);
}
