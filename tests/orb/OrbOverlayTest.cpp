#include "orb/OrbOverlay.h"

#include "FaceTestSupport.h"
#include "bridge/HookEnvelope.h"
#include "bridge/PermissionReply.h"
#include "core/Defaults.h"
#include "core/Pelu.h"
#include "orb/AskCard.h"
#include "orb/FaceWidget.h"
#include "orb/OrbGeometry.h"
#include "orb/SessionsCard.h"
#include "orb/SpeechBubble.h"
#include "orb/TranscriptBubble.h"
#include "support/FakeScheduler.h"

#include <QGraphicsEffect>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <cmath>
#include <gtest/gtest.h>
#include <random>
#include <sys/socket.h>
#include <unistd.h>

using namespace pelu;
using namespace pelu::orb;
using bridge::Agent;
using bridge::HookEnvelope;
using bridge::HookEvent;
using bridge::OrbMood;
using pelu::test::withRole;

namespace {

// The model on a hand-driven clock with empty user defaults, and an overlay on it whose
// bubble timers are run by hand.
class Overlay : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::remove(core::Defaults::standardFile());
        core::Defaults::standard().reload();
        core::PeluServices services;
        services.now = [this] { return clock; };
        model = std::make_unique<core::Pelu>(std::move(services));
        overlay = std::make_unique<OrbOverlay>(*model, geometry,
                                               [this](QSize size) { sizes.push_back(size); });
        overlay->setScheduler(scheduler);
    }

    void advance(double seconds) {
        clock += std::chrono::duration_cast<bridge::Clock::duration>(bridge::Seconds(seconds));
    }

    void event(const std::string& id, HookEvent::Value value) {
        model->handle(
            HookEnvelope{{id, Agent::claude}, "/work/" + id, HookEvent{std::move(value)}});
    }

    bridge::TimePoint clock = bridge::timeFromSeconds(1'800'000'000);
    std::unique_ptr<core::Pelu> model;
    OrbGeometry geometry;
    std::unique_ptr<OrbOverlay> overlay;
    std::vector<QSize> sizes;
    std::shared_ptr<pelu::test::RecordingScheduler> scheduler =
        std::make_shared<pelu::test::RecordingScheduler>();
    std::vector<pelu::test::RecordingScheduler::Timer>& timers = scheduler->timers;
};

} // namespace

TEST_F(Overlay, AloneTheOrbFillsA148SquareAndReportsItOnce) {
    EXPECT_EQ(overlay->sizeHint(), QSize(148, 148));
    EXPECT_EQ(sizes, std::vector<QSize>{QSize(148, 148)});
    EXPECT_EQ(overlay->face().geometry(), QRect(32, 32, 84, 84));
    // A geometry change that moves nothing reports nothing.
    geometry.setCardOnLeft(false);
    EXPECT_EQ(sizes.size(), 1u);
}

TEST_F(Overlay, TheBubbleOpensOnTheCardSideAlignedToTheOrb) {
    overlay->show({"Claude is waiting for you in api", OrbMood::alert});
    const QSize bubble = overlay->findChild<SpeechBubble*>()->size();
    ASSERT_EQ(bubble.width(), 360);
    const QSize expected(32 + 360 + 8 + 84 + 32, 32 + std::max(84, bubble.height() + 14) + 32);
    EXPECT_EQ(sizes.back(), expected);

    struct Case {
        bool onLeft, below;
        QPoint face, bubble;
    };
    const int h = expected.height();
    const Case cases[] = {
        {true, true, {32 + 360 + 8, 32}, {32, 32 + 14}},
        {true, false, {32 + 360 + 8, h - 32 - 84}, {32, h - 32 - 14 - bubble.height()}},
        {false, true, {32, 32}, {32 + 84 + 8, 32 + 14}},
        {false, false, {32, h - 32 - 84}, {32 + 84 + 8, h - 32 - 14 - bubble.height()}},
    };
    for (const Case& c : cases) {
        geometry.setCardSides({c.onLeft, c.below});
        SCOPED_TRACE(testing::Message() << c.onLeft << c.below);
        EXPECT_EQ(overlay->face().pos(), c.face);
        EXPECT_EQ(overlay->findChild<SpeechBubble*>()->pos(), c.bubble);
        // Clicks land on the face and on the bubble only.
        EXPECT_TRUE(overlay->inputRegion().contains(overlay->face().geometry().center()));
        EXPECT_TRUE(overlay->inputRegion().contains(c.bubble + QPoint(5, 5)));
        EXPECT_FALSE(overlay->inputRegion().contains(QPoint(2, 2)));
    }
    EXPECT_EQ(sizes.back(), expected);
}

TEST_F(Overlay, ABubbleIsClearedOnlyByItsOwnTimer) {
    const core::Bubble first{"Codex is done with api ✨", OrbMood::happy};
    const core::Bubble second{"Claude is waiting for you in web", OrbMood::alert};
    overlay->show(first);
    overlay->show(second);
    ASSERT_EQ(timers.size(), 2u);
    EXPECT_DOUBLE_EQ(timers[0].seconds, 4.5);
    timers[0].action();
    EXPECT_EQ(overlay->bubble(), second);
    timers[1].action();
    EXPECT_FALSE(overlay->bubble());
    EXPECT_EQ(sizes.back(), QSize(148, 148));
}

TEST_F(Overlay, BoardChangesAndAnnouncementsShowTheirBubbles) {
    event("s1", HookEvent::AttentionNeeded{"Claude needs your attention"});
    ASSERT_TRUE(overlay->bubble());
    EXPECT_EQ(overlay->bubble()->text, "Claude is waiting for you in s1");
    EXPECT_EQ(overlay->bubble()->mood, OrbMood::alert);
    EXPECT_EQ(overlay->findChild<SpeechBubble*>()->text(),
              QString("Claude is waiting for you in s1"));

    model->announce("Time for a break", OrbMood::idle);
    EXPECT_EQ(overlay->bubble()->text, "Time for a break");
    // An equal announcement shows again (every announcement is new).
    timers.clear();
    model->announce("Time for a break", OrbMood::idle);
    EXPECT_EQ(timers.size(), 1u);
}

TEST_F(Overlay, FaceParametersFollowTheModel) {
    model->setTypingOn(true);
    event("s1", HookEvent::PromptSubmitted{});
    AvatarFace face = overlay->faceParameters(clock);
    EXPECT_EQ(face.mood, OrbMood::busy);
    EXPECT_TRUE(face.typing);
    EXPECT_DOUBLE_EQ(face.size, 56);
    EXPECT_DOUBLE_EQ(face.look.y(), 0.55);

    // The eyes sweep from -0.6 to 0.6 over 0.85 of a 1/0.7 s cycle, then snap back.
    struct Sweep {
        double phase, x;
    } sweeps[] = {{0, -0.6}, {0.425, 0}, {0.85, 0.6}, {0.925, 0}};
    const double t = animationTime(clock);
    const double cycleStart = std::floor(0.7 * t) / 0.7;
    for (const Sweep& s : sweeps) {
        const auto at = bridge::timeFromSeconds(
            std::chrono::duration<double>(clock.time_since_epoch()).count() - t + cycleStart +
            s.phase / 0.7);
        EXPECT_NEAR(overlay->faceParameters(at).look.x(), s.x, 1e-3) << s.phase;
    }

    model->setListening(true);
    face = overlay->faceParameters(clock);
    EXPECT_TRUE(face.listening);
    EXPECT_FALSE(face.typing);
    EXPECT_EQ(face.look, QPointF(0, -0.4));
}

TEST_F(Overlay, TheIdleOrbFallsAsleepThreeMinutesAfterTheLastActivity) {
    EXPECT_FALSE(overlay->faceParameters(clock).asleep);
    advance(180);
    EXPECT_FALSE(overlay->faceParameters(clock).asleep);
    advance(1);
    EXPECT_TRUE(overlay->faceParameters(clock).asleep);
    overlay->poke();
    EXPECT_FALSE(overlay->faceParameters(clock).asleep);
    EXPECT_TRUE(overlay->showSessions());
    // A finished session counts as activity too, once its happy time is over.
    advance(200);
    event("s1", HookEvent::TurnFinished{});
    advance(100);
    EXPECT_EQ(overlay->faceParameters(clock).mood, OrbMood::idle);
    EXPECT_FALSE(overlay->faceParameters(clock).asleep);
    model->setListening(true);
    advance(500);
    EXPECT_FALSE(overlay->faceParameters(clock).asleep);
}

// Several sessions at once, each step changing one or two of them: the bubble names the
// session that made the transition, and the face types, shows its mood and counts activity
// from the board as it is after the step.
TEST_F(Overlay, OnABusyBoardTheBubbleAndTheFaceFollowTheSessionsThatChanged) {
    model->setTypingOn(true);
    model->setVoiceOn(false);
    const bridge::TimePoint start = clock;
    int hookEnd = -1;
    const auto ask = [&](const std::string& id) {
        int fds[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        hookEnd = fds[1];
        model->receiveAsk(HookEnvelope{{id, Agent::claude},
                                       "/work/" + id,
                                       HookEvent{HookEvent::PermissionRequested{
                                           {"Bash", "make", {}, {}, "make"}}}},
                          bridge::PermissionReply::adopt(fds[0], Agent::claude));
    };
    struct Step {
        const char* what;
        std::function<void()> act;
        const char* bubble; // the new bubble, or none
        bool typing;
        OrbMood mood;
    };
    const Step steps[] = {
        {"four sessions start working",
         [&] {
             for (const char* id : {"api", "web", "docs", "cli"}) {
                 event(id, HookEvent::SessionStarted{});
                 event(id, HookEvent::PromptSubmitted{});
             }
         },
         nullptr, true, OrbMood::busy},
        {"one waits", [&] { event("web", HookEvent::AttentionNeeded{"Claude needs you"}); },
         "Claude is waiting for you in web", true, OrbMood::alert},
        {"a new message while still waiting says nothing",
         [&] { event("web", HookEvent::AttentionNeeded{"Claude still needs you"}); }, nullptr, true,
         OrbMood::alert},
        {"the wait ends", [&] { event("web", HookEvent::PromptSubmitted{}); }, nullptr, true,
         OrbMood::busy},
        {"one finishes", [&] { event("docs", HookEvent::TurnFinished{"ok"}); },
         "Claude is done with docs \u2728", true, OrbMood::busy},
        {"finishing again says nothing", [&] { event("docs", HookEvent::TurnFinished{"ok"}); },
         nullptr, true, OrbMood::busy},
        {"one asks", [&] { ask("cli"); }, nullptr, false, OrbMood::alert},
        {"the ask is answered",
         [&] {
             model->answer(model->asks().front(), bridge::Choice::allow(),
                           core::AnswerSource::card);
         },
         nullptr, true, OrbMood::busy},
        {"two end",
         [&] {
             event("api", HookEvent::SessionEnded{});
             event("cli", HookEvent::SessionEnded{});
         },
         nullptr, true, OrbMood::busy},
        {"web finishes, docs is the only other", [&] { event("web", HookEvent::TurnFinished{}); },
         "Claude is done with web \u2728", false, OrbMood::happy},
        {"web works again", [&] { event("web", HookEvent::PromptSubmitted{}); }, nullptr, true,
         OrbMood::busy},
        {"three hours on, a new session's first word is its end of turn: the others leave",
         [&] {
             advance(10800);
             event("new", HookEvent::TurnFinished{});
         },
         "Claude is done with new \u2728", false, OrbMood::happy},
        {"it works again", [&] { event("new", HookEvent::PromptSubmitted{}); }, nullptr, true,
         OrbMood::busy},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        const size_t before = timers.size();
        advance(1);
        step.act();
        if (step.bubble) {
            ASSERT_EQ(timers.size(), before + 1);
            ASSERT_TRUE(overlay->bubble());
            EXPECT_EQ(overlay->bubble()->text, step.bubble);
        } else {
            EXPECT_EQ(timers.size(), before);
        }
        const AvatarFace face = overlay->faceParameters(clock);
        EXPECT_EQ(face.typing, step.typing);
        EXPECT_EQ(face.mood, step.mood);
        bridge::TimePoint latest = start;
        for (const auto& [id, session] : model->board().sessions)
            latest = std::max(latest, session.updatedAt);
        EXPECT_EQ(overlay->lastActivity(), latest);
    }
    EXPECT_EQ(model->board().sessions.size(), 1u);
    ::close(hookEnd);
}

TEST_F(Overlay, TheGazeReachesFullLengthAt260PixelsFromTheOrb) {
    geometry.setCenter({1000, 100});
    struct Case {
        QPointF mouse, look;
    } cases[] = {
        {{1000, 100}, {0, 0}},     {{1000.5, 100}, {0.5 / 260, 0}},
        {{1130, 100}, {0.5, 0}},   {{1000, 360}, {0, 1}}, // below the orb: the eyes look down
        {{1000, -900}, {0, -1}},                          // far above: full length, upwards
        {{1300, 500}, {0.6, 0.8}},                        // 500 away on a 3-4-5 slant
    };
    for (const Case& c : cases) {
        const QPointF look = overlay->mouseLook(c.mouse);
        EXPECT_NEAR(look.x(), c.look.x(), 1e-9) << c.mouse.x() << "," << c.mouse.y();
        EXPECT_NEAR(look.y(), c.look.y(), 1e-9) << c.mouse.x() << "," << c.mouse.y();
    }
}

TEST_F(Overlay, TheOrbsMenuReachesSettingsAndTheSwitches) {
    int opened = 0;
    model->setShell({.openSettings = [&] { ++opened; }});
    std::unique_ptr<QMenu> menu = overlay->makeMenu();
    QStringList texts;
    for (QAction* action : menu->actions())
        texts << (action->isSeparator() ? "—" : action->text());
    EXPECT_EQ(texts,
              (QStringList{"Settings…", "Listen for “Hey Pelu”", "Sound", "—", "Quit Pelu"}));
    menu->actions()[0]->trigger();
    EXPECT_EQ(opened, 1);
    const bool sound = model->voiceOn();
    EXPECT_EQ(menu->actions()[2]->isChecked(), sound);
    menu->actions()[2]->trigger();
    EXPECT_EQ(model->voiceOn(), !sound);
    menu->actions()[1]->trigger();
    EXPECT_EQ(model->heyPeluOn(), menu->actions()[1]->isChecked());
    // Opened again after a change elsewhere, it shows the change.
    model->setVoiceOn(sound);
    emit menu->aboutToShow();
    EXPECT_EQ(menu->actions()[2]->isChecked(), sound);
}

namespace {

core::PermissionAsk bashAsk(const std::string& command) {
    core::PermissionAsk ask;
    ask.session = bridge::SessionID{"s1", Agent::claude};
    ask.project = "api";
    ask.tool.name = "Bash";
    ask.tool.summary = command;
    ask.tool.command = command;
    return ask;
}

} // namespace

TEST_F(Overlay, TheFrontAskTakesThePlaceOfTheBubbleAndKeepsItsCardWhileOthersQueue) {
    overlay->show({"Claude is waiting for you in api", OrbMood::alert});
    const core::PermissionAsk first = bashAsk("rm -rf build");
    model->setAsks({first});
    AskCard* card = overlay->askCard();
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->askID(), first.id);
    EXPECT_FALSE(overlay->findChild<SpeechBubble*>()->isVisible());
    EXPECT_EQ(card->width(), 360);
    // The ask card hangs from the orb's top, on the card side, with no bubble inset.
    geometry.setCardSides({true, true});
    EXPECT_EQ(card->pos(), QPoint(32, 32));
    EXPECT_EQ(sizes.back().width(), 32 + 360 + 8 + 84 + 32);
    EXPECT_TRUE(overlay->inputRegion().contains(card->geometry().center()));

    // A second ask queues behind: the same card stays.
    model->setAsks({first, bashAsk("git push --force")});
    EXPECT_EQ(overlay->askCard(), card);
    // The front ask answered: the next one gets a card of its own.
    const core::PermissionAsk second = model->asks()[1];
    model->setAsks({second});
    ASSERT_NE(overlay->askCard(), nullptr);
    EXPECT_EQ(overlay->askCard()->askID(), second.id);
    // No asks: the bubble (still within its time) is back.
    model->setAsks({});
    EXPECT_EQ(overlay->askCard(), nullptr);
    EXPECT_TRUE(overlay->findChild<SpeechBubble*>()->isVisibleTo(overlay.get()));
}

TEST_F(Overlay, ACardThatGoesAwayWhileTypingGivesTheKeyboardBack) {
    QSignalSpy keyboard(overlay.get(), &OrbOverlay::wantsKeyboard);
    model->setAsks({bashAsk("make")});
    AskCard* card = overlay->askCard();
    ASSERT_NE(card, nullptr);
    // Past its entrance and its settling time, the user opens the note and clicks into it.
    double now = 100;
    card->guard().setClock([&now] { return now; });
    overlay->QWidget::show(); // the card comes on screen now
    card->setEntering(false);
    now += 1;
    QTest::mouseClick(card->card().rows().at(1), Qt::LeftButton);
    ASSERT_NE(card->card().noteField(), nullptr);
    QTest::mouseClick(card->card().noteField()->lineEdit(), Qt::LeftButton);
    ASSERT_EQ(keyboard.size(), 1);
    EXPECT_TRUE(keyboard.back().at(0).toBool());
    // The ask is answered elsewhere (say by the hot key) while the user types.
    model->setAsks({});
    ASSERT_EQ(keyboard.size(), 2);
    EXPECT_FALSE(keyboard.back().at(0).toBool());
}

TEST_F(Overlay, OneCardAtATimeByPriority) {
    overlay->show({"Codex is done with api ✨", OrbMood::happy});
    EXPECT_EQ(overlay->card(), overlay->findChild<SpeechBubble*>());
    overlay->poke(); // the sessions card opens over the bubble
    auto* sessions = overlay->findChild<SessionsCard*>();
    ASSERT_NE(sessions, nullptr);
    EXPECT_EQ(overlay->card(), sessions);
    model->setListening(true); // the transcript comes first
    auto* transcript = overlay->findChild<TranscriptBubble*>();
    EXPECT_EQ(overlay->card(), transcript);
    EXPECT_TRUE(transcript->isVisibleTo(overlay.get()));
    EXPECT_FALSE(sessions->isVisibleTo(overlay.get()));
    model->setAsks({bashAsk("make")}); // and the front ask before everything
    EXPECT_EQ(overlay->card(), overlay->askCard());
    model->setAsks({});
    model->setListening(false);
    EXPECT_EQ(overlay->card(), sessions); // hidden, not reset

    // The sessions card's settings action closes it, then opens the settings.
    int opened = 0;
    model->setShell({.openSettings = [&] {
        EXPECT_FALSE(overlay->showSessions());
        ++opened;
    }});
    ASSERT_NE(sessions->settingsLink(), nullptr);
    overlay->QWidget::show();
    QTest::mouseClick(sessions->settingsLink(), Qt::LeftButton);
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(overlay->card(), overlay->findChild<SpeechBubble*>());
}

TEST_F(Overlay, CardsGrowInFromTheirCornerNearestTheOrb) {
    const QRectF card(10, 20, 360, 100);
    struct Case {
        bool onLeft, below;
        QPointF anchor;
    } cases[] = {{true, true, {370, 20}},    // top trailing
                 {true, false, {370, 120}},  // bottom trailing
                 {false, true, {10, 20}},    // top leading
                 {false, false, {10, 120}}}; // bottom leading
    for (const Case& c : cases) {
        geometry.setCardSides({c.onLeft, c.below});
        EXPECT_EQ(overlay->cardAnchor(card), c.anchor) << c.onLeft << c.below;
    }
    // Halfway in, a point of the card sits between 0.88 and 1 of its way from the anchor.
    QImage image(10, 10, QImage::Format_ARGB32);
    QPainter painter(&image);
    applyEntrance(painter, QPointF(100, 0), 0.5);
    EXPECT_EQ(painter.transform().map(QPointF(0, 50)), QPointF(100 - 100 * 0.94, 50 * 0.94));
}

namespace {

std::string claudePayload(const std::string& session, const std::string& event,
                          const std::string& extra = {}) {
    return R"({"session_id":")" + session + R"(","cwd":"/work/)" + session +
           R"(","hook_event_name":")" + event + "\"" + extra + "}";
}

std::string bashInput(const std::string& command) {
    return R"(,"tool_name":"Bash","tool_input":{"command":")" + command + R"("})";
}

bool isCard(const QWidget* widget) {
    return qobject_cast<const SpeechBubble*>(widget) ||
           qobject_cast<const TranscriptBubble*>(widget) ||
           qobject_cast<const SessionsCard*>(widget) || qobject_cast<const AskCard*>(widget);
}

} // namespace

// Thousands of hook events, asks, hang-ups, answers, clicks and bubbles in a seeded random
// order, with the transitions' clock moving on in between, on an overlay that is on screen: cards
// replace each other in every state of their way in or out. Run it under the sanitizers too.
TEST_F(Overlay, ASeededStormOfEventsAsksAndAnswersAlwaysEndsWithOneCardStanding) {
    double steady = 10;
    overlay->setTransitionClock([&steady] { return steady; });
    const auto timers = std::make_shared<pelu::test::FakeScheduler>();
    overlay->setScheduler(timers);
    model->setVoiceOn(false);
    overlay->resize(overlay->sizeHint());
    overlay->QWidget::show();

    std::mt19937 random(14);
    const auto pick = [&random](int n) { return static_cast<int>(random() % n); };
    const std::string sessions[] = {"s1", "s2", "s3"};
    const std::string commands[] = {"make", "rm -rf build", "git push"};
    std::vector<int> hookEnds; // our end of each ask's connection still open
    const auto passTime = [&](double seconds) {
        steady += seconds;
        advance(seconds);
        timers->advance(seconds);
        overlay->advanceTransitions();
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    };

    for (int step = 0; step < 6000; ++step) {
        const std::string& session = sessions[pick(3)];
        const std::string& command = commands[pick(3)];
        switch (pick(12)) {
        case 0:
            model->handle(
                HookEnvelope::parse(claudePayload(session, "UserPromptSubmit"), Agent::claude)
                    .value());
            break;
        case 1:
            model->handle(
                HookEnvelope::parse(claudePayload(session, "Stop"), Agent::claude).value());
            break;
        case 2:
            model->handle(
                HookEnvelope::parse(claudePayload(session, "PostToolUse", bashInput(command)),
                                    Agent::claude)
                    .value());
            break;
        case 3:
        case 4: {
            int fds[2];
            ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
            hookEnds.push_back(fds[1]);
            model->receiveAsk(
                HookEnvelope::parse(claudePayload(session, "PermissionRequest", bashInput(command)),
                                    Agent::claude)
                    .value(),
                bridge::PermissionReply::adopt(fds[0], Agent::claude));
            break;
        }
        case 5: // a hook goes away
            if (!hookEnds.empty()) {
                const size_t at = static_cast<size_t>(pick(static_cast<int>(hookEnds.size())));
                ::close(hookEnds[at]);
                hookEnds.erase(hookEnds.begin() + static_cast<std::ptrdiff_t>(at));
                QCoreApplication::processEvents();
            }
            break;
        case 6: // the user answers the front ask
            if (!model->asks().empty())
                model->answer(model->asks().front(),
                              pick(2) ? bridge::Choice::allow() : bridge::Choice::deny(),
                              core::AnswerSource::card);
            break;
        case 7:
            switch (pick(4)) {
            case 0:
                model->announce("Time for a break", OrbMood::idle);
                break;
            case 1:
                overlay->poke();
                break;
            case 2:
                model->setListening(!model->listening());
                break;
            default:
                geometry.setCardSides({pick(2) == 0, pick(2) == 0});
                break;
            }
            break;
        default:
            passTime(pick(4) == 0 ? 0.6 : 0.01 * pick(30));
            break;
        }

        // One card stands beside the orb; every other card still seen is on its way out.
        const std::vector<QWidget*> onScreen = overlay->cardsOnScreen();
        ASSERT_FALSE(overlay->card() && (onScreen.empty() || onScreen.back() != overlay->card()))
            << "step " << step;
        for (const QWidget* child : overlay->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (!isCard(child) || !child->isVisibleTo(overlay.get()))
                continue;
            ASSERT_TRUE(child == overlay->card() || overlay->transitions().leaving(child))
                << "step " << step << ": a card is seen that neither stands nor leaves";
        }
        ASSERT_EQ(overlay->askCard() != nullptr, !model->asks().empty()) << "step " << step;
        if (overlay->askCard()) {
            ASSERT_EQ(overlay->askCard()->askID(), model->asks().front().id) << "step " << step;
        }
        ASSERT_EQ(sizes.back(), overlay->sizeHint()) << "step " << step;
    }

    // Everything settles: only the card of the moment is left, and the panel fits it.
    for (int fd : hookEnds)
        ::close(fd);
    passTime(0.01);
    passTime(2);
    EXPECT_FALSE(overlay->transitions().running());
    const std::vector<QWidget*> onScreen = overlay->cardsOnScreen();
    if (overlay->card()) {
        EXPECT_EQ(onScreen, std::vector<QWidget*>{overlay->card()});
    } else {
        EXPECT_TRUE(onScreen.empty());
    }
    EXPECT_EQ(sizes.back(), overlay->sizeHint());
}

namespace {

// The overlay on screen with its transitions on a hand-driven steady clock.
class OverlayOnScreen : public Overlay {
protected:
    void SetUp() override {
        Overlay::SetUp();
        overlay->setTransitionClock([this] { return steady; });
        overlay->resize(overlay->sizeHint());
        overlay->QWidget::show();
    }

    // Moves the transitions' clock on by `seconds` and lets them act on it.
    void pass(double seconds) {
        steady += seconds;
        overlay->advanceTransitions();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Starts `names` a second apart, newest last, and opens the sessions card on them.
    SessionsCard* openSessionsCard(const std::vector<std::string>& names) {
        for (const std::string& id : names) {
            event(id, HookEvent::PromptSubmitted{});
            advance(1);
        }
        overlay->poke();
        return overlay->findChild<SessionsCard*>();
    }

    // The sessions of the card's rows, top first.
    static std::vector<std::string> shownIds(const SessionsCard* card) {
        std::vector<std::string> shown;
        for (const SessionRow* row : card->rows())
            shown.push_back(row->session().id.raw);
        return shown;
    }

    double steady = 100;
};

} // namespace

TEST_F(OverlayOnScreen, ABubbleComesAndGoesOnTheSpringAndThePanelShrinksOnlyOnceItIsGone) {
    const Spring spring = OrbOverlay::cardSpring;
    EXPECT_DOUBLE_EQ(spring.response, 0.35);
    EXPECT_DOUBLE_EQ(spring.damping, 0.75);
    auto* bubble = overlay->findChild<SpeechBubble*>();
    overlay->show({"Codex is done with api ✨", OrbMood::happy});
    const QSize withBubble = sizes.back();
    ASSERT_GT(withBubble.width(), 148);
    ASSERT_NE(bubble->graphicsEffect(), nullptr);
    // In: from nothing, along the spring, past 1 a little, then still.
    double elapsed = 0;
    for (double t : {0.0, 0.05, 0.1, 0.2, 0.3}) {
        pass(t - elapsed);
        elapsed = t;
        EXPECT_NEAR(overlay->transitions().progress(bubble), spring.value(t), 1e-9) << t;
    }
    EXPECT_GT(overlay->transitions().progress(bubble), 1) << "the spring overshoots";
    pass(spring.settlingSeconds());
    EXPECT_FALSE(overlay->transitions().moving(bubble));
    EXPECT_EQ(bubble->graphicsEffect(), nullptr) << "a card at rest is drawn plainly";

    // Out: its timer clears it, yet it stays on screen, shrinking and fading, and the panel
    // keeps its size until it is gone.
    ASSERT_EQ(timers.size(), 1u);
    timers[0].action();
    EXPECT_TRUE(bubble->isVisibleTo(overlay.get()));
    EXPECT_TRUE(overlay->transitions().leaving(bubble));
    EXPECT_EQ(sizes.back(), withBubble);
    EXPECT_FALSE(overlay->inputRegion().intersects(bubble->geometry()))
        << "no clicks on its way out";
    elapsed = 0;
    for (double t : {0.0, 0.1, 0.2, 0.4}) {
        pass(t - elapsed);
        elapsed = t;
        EXPECT_NEAR(overlay->transitions().progress(bubble), 1 - spring.value(t), 1e-9) << t;
        EXPECT_EQ(sizes.back(), withBubble) << t;
    }
    pass(spring.settlingSeconds());
    EXPECT_FALSE(bubble->isVisibleTo(overlay.get()));
    EXPECT_EQ(sizes.back(), QSize(148, 148));
}

TEST_F(OverlayOnScreen, ACardThatTurnsBackMidwayGoesOnFromWhereItIsInTheSameEffect) {
    auto* bubble = overlay->findChild<SpeechBubble*>();
    overlay->show({"Codex is done with api ✨", OrbMood::happy});
    pass(0.08);
    const double in = overlay->transitions().progress(bubble);
    ASSERT_GT(in, 0.1);
    ASSERT_LT(in, 0.9);
    QPointer<QGraphicsEffect> effect = bubble->graphicsEffect();
    ASSERT_TRUE(effect);

    // An ask takes its place, and is settled by the agent at once: the bubble leaves and comes
    // back while still on its way in, each time from where it stood.
    model->setAsks({bashAsk("make")});
    EXPECT_TRUE(overlay->transitions().leaving(bubble));
    EXPECT_NEAR(overlay->transitions().progress(bubble), in, 1e-9);
    pass(0.05);
    const double out = overlay->transitions().progress(bubble);
    EXPECT_LT(out, in);
    model->setAsks({});
    EXPECT_FALSE(overlay->transitions().leaving(bubble));
    EXPECT_NEAR(overlay->transitions().progress(bubble), out, 1e-9);
    EXPECT_EQ(bubble->graphicsEffect(), effect.data()) << "one effect per card, never replaced";
    for (int i = 0; i < 25; ++i)
        pass(0.016); // frames keep writing into the same, living effect
    EXPECT_TRUE(effect);
    pass(1);
    EXPECT_FALSE(effect) << "removed once the card is at rest";
    EXPECT_EQ(overlay->card(), bubble);
    EXPECT_EQ(sizes.back(), overlay->sizeHint());
}

TEST_F(OverlayOnScreen, AnAnsweredAsksCardLeavesWithoutTakingClicksAndIsThenDeleted) {
    const core::PermissionAsk first = bashAsk("rm -rf build");
    const core::PermissionAsk second = bashAsk("git push --force");
    model->setAsks({first, second});
    pass(1);
    QPointer<AskCard> old = overlay->askCard();
    ASSERT_TRUE(old);
    EXPECT_FALSE(old->guard().entering());
    const int height = sizes.back().height();

    model->setAsks({second});
    ASSERT_TRUE(old) << "kept while it leaves";
    EXPECT_NE(overlay->askCard(), old.data());
    EXPECT_TRUE(old->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_TRUE(overlay->askCard()->guard().entering()) << "the new card takes no click yet";
    EXPECT_EQ(overlay->cardsOnScreen(), (std::vector<QWidget*>{old.data(), overlay->askCard()}));
    EXPECT_GE(sizes.back().height(), height);
    pass(OrbOverlay::cardSpring.settlingSeconds());
    EXPECT_FALSE(old);
    EXPECT_FALSE(overlay->askCard()->guard().entering());
}

TEST_F(OverlayOnScreen, AClickOnTheOrbOpensTheSessionsCardOnItsOwnSpringAndSettingsCloseItAtOnce) {
    const Spring poke = OrbOverlay::pokeSpring;
    EXPECT_DOUBLE_EQ(poke.response, 0.35);
    EXPECT_DOUBLE_EQ(poke.damping, 0.7);
    overlay->poke();
    auto* sessions = overlay->findChild<SessionsCard*>();
    ASSERT_NE(sessions, nullptr);
    pass(0.1);
    EXPECT_NEAR(overlay->transitions().progress(sessions), poke.value(0.1), 1e-9);
    // A second click closes it on the same spring.
    pass(1);
    overlay->poke();
    pass(0.1);
    EXPECT_NEAR(overlay->transitions().progress(sessions), 1 - poke.value(0.1), 1e-9);
    pass(1);
    ASSERT_FALSE(sessions->isVisibleTo(overlay.get()));

    // Its settings link closes it with no transition at all.
    overlay->poke();
    pass(1);
    model->setShell({});
    ASSERT_NE(sessions->settingsLink(), nullptr);
    QTest::mouseClick(sessions->settingsLink(), Qt::LeftButton);
    EXPECT_FALSE(sessions->isVisibleTo(overlay.get()));
    EXPECT_FALSE(overlay->transitions().running());
    EXPECT_EQ(sizes.back(), QSize(148, 148));
}

TEST_F(OverlayOnScreen, TheSessionsCardKeepsItsRowsAndFollowsTheAttentionOrder) {
    SessionsCard* card = openSessionsCard({"a", "b", "c"});
    ASSERT_NE(card, nullptr);
    const auto ids = [card] { return shownIds(card); };
    ASSERT_EQ(ids(), (std::vector<std::string>{"c", "b", "a"})) << "newest first";
    const std::vector<SessionRow*> before = card->rows();

    // "a" moves on: it comes first, on the row it had; one that ends goes with its row.
    advance(1);
    event("a", HookEvent::ToolFinished{{"Bash", "npm test"}});
    EXPECT_EQ(ids(), (std::vector<std::string>{"a", "c", "b"}));
    EXPECT_EQ(card->rows()[0], before[2]);
    EXPECT_EQ(card->rows()[1], before[0]);
    EXPECT_EQ(card->rows()[0]->statusLine(), "Claude Code \u00B7 Working \u00B7 Bash npm test");
    QPointer<SessionRow> ended = before[1];
    // Changes that follow closely show together a moment later.
    event("b", HookEvent::SessionEnded{});
    EXPECT_TRUE(QTest::qWaitFor([&] { return ids() == std::vector<std::string>{"a", "c"}; }));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(ended.isNull());
    // One asking for permission goes to the top.
    event("c", HookEvent::PermissionRequested{{"Bash", "rm -rf build"}});
    EXPECT_TRUE(QTest::qWaitFor([&] { return ids() == std::vector<std::string>{"c", "a"}; }));
    EXPECT_EQ(card->rows()[0], before[0]);
}

TEST_F(OverlayOnScreen, ABurstOfBoardChangesEndsWithTheSessionsCardShowingTheLastState) {
    const std::vector<std::string> names{"a", "b", "c", "d"};
    SessionsCard* card = openSessionsCard(names);
    ASSERT_NE(card, nullptr);
    const auto ids = [card] { return shownIds(card); };
    const auto board = [this] {
        std::vector<std::string> listed;
        for (const bridge::AgentSession& s : model->attention().list())
            listed.push_back(s.id.raw);
        return listed;
    };
    ASSERT_EQ(ids(), board());

    // Forty changes in a row, each moving a session to the top: the first shows at once, the
    // rest together a moment later, and the card ends as the board is.
    const int layouts = card->layouts();
    for (int i = 0; i < 40; ++i) {
        advance(0.01);
        event(names[static_cast<size_t>(i) % names.size()],
              HookEvent::ToolFinished{{"Bash", "step " + std::to_string(i)}});
        if (i == 0) {
            EXPECT_EQ(ids().front(), "a") << "the first change of a burst waits for nothing";
        }
    }
    EXPECT_LE(card->layouts(), layouts + 1) << "laid out for every change of the burst";
    EXPECT_TRUE(QTest::qWaitFor([&] { return ids() == board(); })) << "the last change is lost";
    EXPECT_EQ(ids(), (std::vector<std::string>{"d", "c", "b", "a"}));
    EXPECT_EQ(card->rows()[0]->statusLine(), "Claude Code \u00B7 Working \u00B7 Bash step 39");
    EXPECT_EQ(card->countText(), "4 watched");

    // Closed, the card follows nothing; opened again, it shows the board as it is now.
    overlay->poke();
    pass(1);
    ASSERT_FALSE(card->isVisibleTo(overlay.get()));
    advance(1);
    event("e", HookEvent::PromptSubmitted{});
    event("b", HookEvent::SessionEnded{});
    overlay->poke();
    EXPECT_EQ(ids(), board());
    EXPECT_EQ(ids(), (std::vector<std::string>{"e", "d", "c", "a"}));
}

TEST_F(OverlayOnScreen, CardsStayWithinThePanelsHeightLimitAndScroll) {
    const int limit = 700;
    geometry.setPanelHeightLimit(limit);
    for (int i = 0; i < 1000; ++i)
        event("s" + std::to_string(i), HookEvent::PromptSubmitted{});
    overlay->poke();
    pass(1);
    auto* sessions = overlay->findChild<SessionsCard*>();
    ASSERT_NE(sessions, nullptr);
    EXPECT_LE(sizes.back().height(), limit);
    EXPECT_EQ(sessions->height(), limit - 2 * OrbOverlay::padding) << "as tall as there is room";
    EXPECT_TRUE(sessions->scrolls());

    // A taller screen (the orb moved): the card grows with it.
    geometry.setPanelHeightLimit(900);
    EXPECT_EQ(sizes.back().height(), 900);

    // A question with many options: its header and buttons stay on the card, the options scroll.
    std::vector<bridge::ClaudeQuestion::Option> options;
    for (int i = 0; i < 60; ++i)
        options.push_back({"Option " + std::to_string(i), "What it means"});
    core::PermissionAsk ask = bashAsk("");
    ask.kind = bridge::AskKind::questionsAsk({{"Which?", {}, options, true}});
    model->setAsks({ask});
    ASSERT_NE(overlay->askCard(), nullptr);
    QuestionCard* question = overlay->askCard()->questionCard();
    ASSERT_NE(question, nullptr);
    EXPECT_LE(overlay->askCard()->height(), 900 - 2 * OrbOverlay::padding);
    EXPECT_LE(sizes.back().height(), 900);
    EXPECT_TRUE(question->scrolls());
    for (QWidget* kept :
         {static_cast<QWidget*>(question->terminalButton()),
          static_cast<QWidget*>(question->sendButton()), static_cast<QWidget*>(question->header())})
        EXPECT_TRUE(question->rect().contains(kept->geometry()));
}
