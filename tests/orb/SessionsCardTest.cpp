#include "orb/SessionsCard.h"

#include "CardTestSupport.h"
#include "SessionTestSupport.h"
#include "orb/HUDLabel.h"
#include "orb/PulseDot.h"
#include "orb/Theme.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <map>
#include <memory>
#include <set>

using namespace pelu;
using namespace pelu::orb;
using bridge::Agent;
using bridge::AgentSession;
using bridge::Phase;
using bridge::TimePoint;
using namespace pelu::test;

namespace {

// Counts every timer that fires in the process while it lives.
class TimerCounter : public QObject {
public:
    TimerCounter() { QCoreApplication::instance()->installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Timer)
            ++count;
        return false;
    }
};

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

    // A row's place in the card's own coordinates (the rows sit in a scrolling list).
    QRect rowRect(const QWidget* row) const {
        return {row->mapTo(card.get(), QPoint()), row->size()};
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

TEST_F(SessionsCardTest, OneClockRepaintsTheLiveDotsAndNothingElse) {
    // Ten working sessions, a finished one and one waiting for an answer.
    std::vector<AgentSession> sessions;
    for (int i = 0; i < 10; ++i)
        sessions.push_back(session("work" + std::to_string(i), working(), "api"));
    sessions.push_back(session("done", finished(), "web"));
    sessions.push_back(session("ask", asking(), "cli"));
    make(sessions);
    card->setClocks(bridge::steadySeconds, [this] { return now; }); // the dots move on
    card->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(card.get()));
    const std::vector<SessionRow*>& rows = card->rows();
    ASSERT_EQ(rows.size(), 12u);
    for (const SessionRow* row : rows) {
        EXPECT_FALSE(row->pulsing()) << "no row keeps a timer of its own";
        EXPECT_FALSE(row->ageTicking());
    }
    ASSERT_TRUE(card->clockRunning());
    EXPECT_GE(card->clockInterval(), 1000 / PulseDot::frameRate);

    // Every timer that fires in the process while the card is shown, the dots pulsing.
    TimerCounter wakeups;
    PaintRecorder recorder(card.get());
    const double frames = 300.0 / card->clockInterval();
    QTest::qWait(300);
    EXPECT_LE(wakeups.count, frames + 3) << "one clock, not a timer per live row";
    ASSERT_FALSE(recorder.events.empty()) << "the live dots repaint";
    std::vector<QRect> dots;
    for (SessionRow* row : rows) {
        if (row->live())
            dots.emplace_back(row->mapTo(card.get(), row->dotRect().topLeft()),
                              row->dotRect().size());
    }
    ASSERT_EQ(dots.size(), 11u);
    EXPECT_LE(dots[0].width() * dots[0].height(), 20 * 20);
    std::set<int> dotsRepainted;
    for (const auto& [widget, region] : recorder.events) {
        for (const QRect& part : region) {
            const QRect painted = part.translated(widget->mapTo(card.get(), QPoint()));
            const auto dot = std::find_if(dots.begin(), dots.end(),
                                          [&](const QRect& d) { return d.contains(painted); });
            EXPECT_NE(dot, dots.end())
                << widget->metaObject()->className() << " repainted outside a dot";
            if (dot != dots.end())
                dotsRepainted.insert(static_cast<int>(dot - dots.begin()));
        }
        EXPECT_NE(widget, rows[10]) << "a finished dot is still";
    }
    EXPECT_EQ(dotsRepainted.size(), dots.size()) << "every live dot pulses";

    // At the top of a pulse the dots look the same from one beat to the next: none repaints.
    double t = std::asin(1.0) / 3; // p = (sin(3 t) + 1) / 2 is 1
    card->setClocks([&t] { return t; }, [this] { return now; });
    card->tick();
    QTest::qWait(30);
    recorder.events.clear();
    t += 0.01;
    card->tick();
    QTest::qWait(30);
    EXPECT_TRUE(recorder.events.empty()) << "an unchanged dot repainted";
    t += 0.2;
    card->tick();
    QTest::qWait(30);
    EXPECT_FALSE(recorder.events.empty()) << "the pulse moved on";

    card->hide();
    EXPECT_FALSE(card->clockRunning()) << "nothing runs while the card is hidden";
    for (const SessionRow* row : rows) {
        EXPECT_FALSE(row->pulsing());
        EXPECT_FALSE(row->ageTicking());
    }
}

// The window a card sits in, drawing the card's surface beneath it as the orb's overlay does.
class SurfaceHost : public QWidget {
public:
    explicit SurfaceHost(SessionsCard& card) : card_(card) {
        card.setParent(this);
        card.move(30, 40);
        resize(card.width() + 60, card.height() + 80);
    }
    ~SurfaceHost() override { card_.setParent(nullptr); } // the test owns the card

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        Theme::hudCard(painter, QRectF(card_.geometry()), card_.tint());
    }

private:
    SessionsCard& card_;
};

TEST_F(SessionsCardTest, APulseRepaintsTheDotsAloneOverTheSurfaceTheyDraw) {
    make({session("a", working(), "api"), session("b", asking(), "cli"),
          session("c", waiting("Pick a port"), "web"), session("d", idle(), "old")});
    SurfaceHost host(*card);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    QTest::qWait(30);

    // A beat of the pulse repaints the dots' squares and nothing beneath them: not the window's
    // surface, not the card, not the rows.
    PaintRecorder recorder(&host);
    pulse += 0.2;
    card->tick();
    QTest::qWait(30);
    ASSERT_FALSE(recorder.events.empty()) << "the live dots repaint";
    for (const auto& [widget, region] : recorder.events) {
        EXPECT_NE(widget, &host) << "the surface under a dot was drawn again";
        EXPECT_TRUE(qobject_cast<SessionRow*>(widget->parentWidget()))
            << widget->metaObject()->className() << " repainted for a pulse";
    }

    // Drawn that way the card looks as when the window draws every layer under the dots, a
    // pressed row and rows with a tinted background included.
    QTest::mousePress(card->rows()[1], Qt::LeftButton, {}, card->rows()[1]->rect().center());
    auto picture = [&host] {
        QImage image(host.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        host.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image;
    };
    const QImage alone = picture();
    for (SessionRow* row : card->rows())
        row->setCardSurface(nullptr, std::nullopt);
    const QImage layered = picture();
    EXPECT_EQ(alone, layered);
    QTest::mouseRelease(card->rows()[1], Qt::LeftButton, {}, QPoint(-5, -5));
}

TEST_F(SessionsCardTest, DotsDrawTheSurfaceUnderThemWhereverTheirRowsMoveAndHoweverTheyLook) {
    const auto a = session("a", working(), "api");
    const auto b = session("b", asking(), "cli");
    const auto c = session("c", waiting("Pick a port"), "web");
    const auto d = session("d", idle(), "old");
    const auto b2 = session("b", working(), "cli");
    const auto a2 = session("a", asking("Edit"), "api");
    // Rows move to places they held before and to new ones, and change their look on the way.
    const std::vector<std::vector<AgentSession>> boards{
        {a, b, c, d},  {d, a, b, c}, {a, b, c, d},  {b2, a, c, d},
        {a2, b2, c, d}, {b2, a2, c, d}, {a2, b2, c, d}, {c, a2},
    };
    // The card after each board, its dots drawing the surface under them (`onSurface`), or
    // drawing nothing but themselves over the layers the window draws.
    auto pictures = [&](bool onSurface) {
        SessionsCard shown(boards[0], {}, {});
        shown.setClocks([this] { return pulse; }, [this] { return now; });
        SurfaceHost host(shown);
        host.show();
        std::vector<QImage> drawn;
        for (const std::vector<AgentSession>& board : boards) {
            shown.setSessions(board);
            if (!onSurface) {
                for (SessionRow* row : shown.rows())
                    row->setCardSurface(nullptr, std::nullopt);
            }
            host.resize(shown.width() + 60, shown.height() + 80);
            QImage image(host.size(), QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            host.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
            drawn.push_back(image);
        }
        return drawn;
    };
    const std::vector<QImage> alone = pictures(true);
    const std::vector<QImage> layered = pictures(false);
    ASSERT_EQ(alone.size(), layered.size());
    for (size_t i = 0; i < alone.size(); ++i)
        EXPECT_EQ(alone[i], layered[i]) << "board " << i;
}

TEST_F(SessionsCardTest, StillDotsWakeTheCardOnlyWhenAnAgeChanges) {
    now = at(59.5);
    // The second age reads "2 hr" for another hour.
    make({session("done", finished(), "web", Agent::claude, 0),
          session("idle", idle(), "cli", Agent::claude, -7200)});
    card->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(card.get()));
    ASSERT_TRUE(card->clockRunning());
    EXPECT_GE(card->clockInterval(), 400) << "half a second to the next change, no pulse";
    EXPECT_EQ(card->rows()[0]->shownAge(), "59 sec");

    QTest::qWait(20);
    PaintRecorder recorder(card.get());
    now = at(60.1);
    card->tick();
    EXPECT_EQ(card->rows()[0]->shownAge(), "1 min");
    QTest::qWait(20);
    ASSERT_FALSE(recorder.events.empty());
    // Only the first row repaints, whatever else is on the card.
    for (const auto& [widget, region] : recorder.events) {
        const QRect painted = region.boundingRect().translated(widget->mapTo(card.get(), QPoint()));
        EXPECT_TRUE(rowRect(card->rows()[0]).contains(painted))
            << widget->metaObject()->className();
    }
    EXPECT_GE(card->clockInterval(), 50'000) << "the next change is a minute away";

    card->hide();
    EXPECT_FALSE(card->clockRunning());
    card->setSessions({});
    card->show();
    EXPECT_FALSE(card->clockRunning()) << "no rows, nothing to keep";
}

TEST_F(SessionsCardTest, LaysOutHeaderRowsAndFooterForAnyNumberOfSessions) {
    const int rowHeight = SessionRow::rowHeight();
    int emptyHeight = 0;
    for (int count : {0, 1, 3, 12}) {
        std::vector<AgentSession> sessions;
        for (int i = 0; i < count; ++i)
            sessions.push_back(session("s" + std::to_string(i), i % 2 ? idle() : asking()));
        make(sessions);
        card->show();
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
            EXPECT_GT(link.top(), rowRect(card->rows().back()).bottom());
        } else {
            EXPECT_GT(link.top(), card->quietRect().bottom());
        }

        // Rows one under the other at the full inner width, 10 apart; nothing cut or scrolled.
        int previousBottom = -1;
        for (const SessionRow* row : card->rows()) {
            const QRect inCard = rowRect(row);
            EXPECT_EQ(inCard.left(), SessionsCard::padding);
            EXPECT_EQ(row->width(), SessionsCard::contentWidth);
            EXPECT_EQ(row->height(), rowHeight);
            if (previousBottom >= 0) {
                EXPECT_EQ(inCard.top(), previousBottom + 1 + SessionsCard::spacing);
            }
            previousBottom = inCard.bottom();
            EXPECT_TRUE(card->rect().contains(inCard));
            EXPECT_EQ(row->toolTip(), "Show this session's terminal");
        }
        EXPECT_FALSE(card->scrolls());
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
    QPointer<SessionRow> first = card->rows()[0];
    QPointer<SessionRow> last = card->rows()[2];
    QTest::mouseClick(last, Qt::LeftButton, {}, QPoint(30, 10));
    ASSERT_EQ(selected.size(), 1u);
    EXPECT_EQ(selected[0].id.raw, "three");
    EXPECT_EQ(rowIds(), (std::vector<std::string>{"three", "x"}));
    EXPECT_EQ(card->countText(), "2 watched");
    EXPECT_EQ(card->rows()[0], last.data()) << "the clicked session keeps its row, now on top";
    // The rows that went away are gone once the click is over.
    EXPECT_TRUE(QTest::qWaitFor([&first] { return first.isNull(); }, 2000));

    // A click on the new row reports its session.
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
    EXPECT_TRUE(card->clockRunning()) << "a working dot pulses";
    // The same list again changes nothing.
    card->setSessions({session("a", working()), session("b", idle())});
    EXPECT_EQ(heights.size(), 1);
}

TEST_F(SessionsCardTest, ABoardChangeUpdatesTheRowsInPlace) {
    make({session("a", working(), "api"), session("b", idle(), "web"),
          session("c", finished("ok"), "cli")});
    card->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(card.get()));
    const std::vector<SessionRow*> before = card->rows();
    QPointer<SessionRow> gone = before[1];

    // Another order, one session gone, one new, one with news.
    card->setSessions({session("c", waiting("Pick a port"), "cli"), session("a", working(), "api"),
                       session("d", idle(), "new")});
    EXPECT_EQ(rowIds(), (std::vector<std::string>{"c", "a", "d"}));
    EXPECT_EQ(card->rows()[0], before[2]) << "each session keeps its row";
    EXPECT_EQ(card->rows()[1], before[0]);
    EXPECT_NE(card->rows()[2], before[1]);
    EXPECT_EQ(card->rows()[0]->shownStatus(), "Claude Code \u00B7 Pick a port");
    EXPECT_EQ(card->rows()[0]->backgroundTint(), Theme::danger());
    const int pitch = SessionRow::rowHeight() + SessionsCard::spacing;
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(rowRect(card->rows()[static_cast<size_t>(i)]).top(),
                  rowRect(card->rows()[0]).top() + i * pitch);
    EXPECT_TRUE(QTest::qWaitFor([&gone] { return gone.isNull(); }, 2000));
    EXPECT_TRUE(card->rows()[2]->isVisible());

    // News for one session repaints its row and nothing else: not the header, not the others.
    QTest::qWait(50);
    PaintRecorder recorder(card.get());
    card->setSessions({session("c", waiting("Pick a port"), "cli"),
                       session("a", working(bridge::ToolCall{"Edit", "main.cpp"}), "api"),
                       session("d", idle(), "new")});
    QTest::qWait(50);
    ASSERT_FALSE(recorder.events.empty());
    QRegion dots;
    for (SessionRow* row : card->rows())
        if (row->live())
            dots += QRect(row->mapTo(card.get(), row->dotRect().topLeft()), row->dotRect().size());
    for (const auto& [widget, region] : recorder.events) {
        const QRegion painted = region.translated(widget->mapTo(card.get(), QPoint()));
        EXPECT_TRUE((painted - dots - rowRect(card->rows()[1])).isEmpty())
            << widget->metaObject()->className() << " repainted beyond the row that changed";
    }
    EXPECT_EQ(card->countText(), "3 watched");
}

TEST_F(SessionsCardTest, ABoardChangeThatShowsNothingNewRepaintsAndLaysOutNothing) {
    now = at(5.5);
    const auto board = [](double updated, std::optional<bridge::ToolCall> tool) {
        return std::vector<AgentSession>{
            session("a", working(tool), "api", Agent::claude, updated),
            session("b", finished("ok"), "web", Agent::codex, -30),
            session("c", asking(), "cli", Agent::claude, -7200)};
    };
    const bridge::ToolCall tool{"Bash", "npm test"};
    make(board(0, tool));
    card->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(card.get()));
    QTest::qWait(30);
    const int layouts = card->layouts();

    // The session's news lands in the same second, with the same tool: every text the card
    // shows stays as it is ("5 sec" too).
    struct Case {
        const char* name;
        std::vector<AgentSession> sessions;
    };
    const Case cases[] = {
        {"the same board again", board(0, tool)},
        {"a later update, the age text unchanged", board(0.3, tool)},
        {"the same tool run again", board(0.4, bridge::ToolCall{"Bash", "npm test"})},
    };
    PaintRecorder recorder(card.get());
    for (const Case& c : cases) {
        card->setSessions(c.sessions);
        QTest::qWait(30);
        EXPECT_TRUE(recorder.events.empty()) << c.name;
        EXPECT_EQ(card->layouts(), layouts) << c.name;
        EXPECT_EQ(card->rows()[0]->shownAge(), "5 sec") << c.name;
        recorder.events.clear();
    }

    // A change that shows does repaint: the control case of the ones above.
    card->setSessions(board(0.4, bridge::ToolCall{"Edit", "main.cpp"}));
    QTest::qWait(30);
    EXPECT_FALSE(recorder.events.empty());
}

TEST_F(SessionsCardTest, ManySessionsScrollUnderTheHeightLimit) {
    std::vector<AgentSession> sessions;
    for (int i = 0; i < 1000; ++i)
        sessions.push_back(session("s" + std::to_string(i), working(), "p" + std::to_string(i)));
    make(sessions);
    const int natural = card->height();
    EXPECT_GT(natural, 1000 * SessionRow::rowHeight()) << "without a limit the card grows";

    const int limit = 600;
    QSignalSpy heights(card.get(), &SessionsCard::heightChanged);
    card->setHeightLimit(limit);
    ASSERT_EQ(heights.size(), 1);
    EXPECT_EQ(card->height(), limit);
    EXPECT_EQ(card->sizeHint(), QSize(SessionsCard::cardWidth, limit));
    card->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(card.get()));
    EXPECT_TRUE(card->scrolls());
    // The header, the footer's link and hint stay on the card; the rows keep their width.
    EXPECT_TRUE(card->rect().contains(card->settingsLink()->geometry()));
    EXPECT_TRUE(card->rect().contains(card->hintRect()));
    const QRect view(card->scrollArea()->viewport()->mapTo(card.get(), QPoint()),
                     card->scrollArea()->viewport()->size());
    EXPECT_LT(view.bottom(), card->settingsLink()->geometry().top());
    EXPECT_EQ(card->rows().back()->width(), SessionsCard::contentWidth);

    // The wheel scrolls the rows; at the end the last row shows whole.
    QScrollBar* bar = card->scrollArea()->verticalScrollBar();
    ASSERT_EQ(bar->value(), 0);
    // A row leaves the wheel to what is under it (the window system passes it on), and the
    // list's viewport scrolls by it.
    SessionRow* first = card->rows()[0];
    const QPoint at = first->rect().center();
    const auto notch = [&](QWidget* to) {
        const QPoint local = first->mapTo(to, at);
        QWheelEvent wheel(local, to->mapToGlobal(local), {}, QPoint(0, -120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(to, &wheel);
        return wheel.isAccepted();
    };
    EXPECT_FALSE(notch(first));
    EXPECT_EQ(bar->value(), 0);
    EXPECT_TRUE(notch(card->scrollArea()->viewport()));
    EXPECT_GT(bar->value(), 0) << "a notch of the wheel";
    bar->setValue(bar->maximum());
    EXPECT_TRUE(view.contains(rowRect(card->rows().back()))) << "the last row is reachable";
    EXPECT_EQ(card->rows().back()->session().id.raw, "s999");

    // Only the rows in view pulse: the clock's work does not grow with the list.
    PaintRecorder recorder(card.get());
    card->tick();
    QTest::qWait(30);
    std::set<QWidget*> rowsPainted;
    for (const auto& [widget, region] : recorder.events)
        if (qobject_cast<SessionRow*>(widget))
            rowsPainted.insert(widget);
    EXPECT_FALSE(rowsPainted.empty());
    EXPECT_LE(rowsPainted.size(), static_cast<size_t>(limit / SessionRow::rowHeight() + 2));
    EXPECT_EQ(rowsPainted.count(card->rows()[0]), 0u) << "scrolled out of view";

    // The limit lifted: the card is whole again.
    card->setHeightLimit(std::numeric_limits<int>::max());
    EXPECT_EQ(card->height(), natural);
    EXPECT_FALSE(card->scrolls());
}

TEST_F(SessionsCardTest, TheCardMeasuresOnceAndLaysOutOnlyWhenItsRowsOrLimitChange) {
    make({session("a", working(), "api"), session("b", idle(), "web")});
    card->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(card.get()));
    const int measured = card->measurings(), laidOut = card->layouts();
    const QRect link = card->settingsLink()->geometry();

    // News in the rows: the same rows in the same places, the new texts shown.
    card->setSessions({session("a", waiting("Pick a port"), "api"), session("b", idle(), "web")});
    card->setHeightLimit(card->heightLimit());
    EXPECT_EQ(card->layouts(), laidOut);
    EXPECT_EQ(card->rows()[0]->shownStatus(), "Claude Code \u00B7 Pick a port");

    // A row more, another order, a lower limit: laid out anew, measured as before.
    struct Case {
        const char* name;
        std::function<void()> change;
        int rows;
    };
    const Case cases[] = {
        {"a row more",
         [&] {
             card->setSessions({session("a", working(), "api"), session("b", idle(), "web"),
                                session("c", idle(), "cli")});
         },
         3},
        {"another order",
         [&] {
             card->setSessions({session("c", idle(), "cli"), session("b", idle(), "web"),
                                session("a", working(), "api")});
         },
         3},
        {"a lower limit", [&] { card->setHeightLimit(card->height() - 20); }, 3},
        {"a row less",
         [&] {
             card->setSessions({session("c", idle(), "cli"), session("b", idle(), "web")});
         },
         2},
    };
    int layouts = laidOut;
    for (const Case& c : cases) {
        c.change();
        EXPECT_EQ(card->layouts(), ++layouts) << c.name;
        ASSERT_EQ(card->rows().size(), static_cast<size_t>(c.rows)) << c.name;
        const int pitch = SessionRow::rowHeight() + SessionsCard::spacing;
        for (size_t i = 0; i < card->rows().size(); ++i)
            EXPECT_EQ(card->rows()[i]->y(), static_cast<int>(i) * pitch) << c.name;
    }
    EXPECT_EQ(card->measurings(), measured);
    EXPECT_EQ(card->settingsLink()->geometry().width(), link.width());

    // Another font or theme: measured and laid out anew, the link as wide as its text now is.
    const QFont font = QApplication::font();
    const QPalette palette = QApplication::palette();
    struct Change {
        const char* name;
        std::function<void()> make;
    };
    const Change changes[] = {
        {"a larger font",
         [&] { QApplication::setFont(QFont(font.family(), 3 * font.pointSize())); }},
        {"a dark theme", [] { QApplication::setPalette(QPalette(QColor(30, 30, 34))); }},
        {"a light theme", [&] { QApplication::setPalette(palette); }},
        {"the font as it was", [&] { QApplication::setFont(font); }},
    };
    for (const Change& change : changes) {
        const int measurings = card->measurings();
        const int layoutsBefore = card->layouts();
        change.make();
        QCoreApplication::sendPostedEvents();
        EXPECT_GT(card->measurings(), measurings) << change.name;
        EXPECT_GT(card->layouts(), layoutsBefore) << change.name;
        EXPECT_EQ(card->settingsLink()->geometry().size(), card->settingsLink()->sizeHint())
            << change.name;
    }
}
