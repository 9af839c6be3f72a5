#pragma once

#include "bridge/SessionBoard.h"
#include "bridge/Time.h"
#include "core/Pelu.h"
#include "orb/Avatar.h"
#include "orb/CardTransitions.h"
#include "orb/Spring.h"

#include <QColor>
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QMenu;
class QPainter;

namespace pelu::core {
class Pelu;
}

namespace pelu::orb {

class AskCard;
class SessionsCard;
class TranscriptBubble;
class OrbGeometry;
class FaceWidget;
class SpeechBubble;

// The panel's content: the animated face and, beside it on the geometry's card side, the one
// card or bubble of the moment, with 32 pt of padding all round. It reports its laid-out size
// through `onSize` whenever that changes; the panel controller fits the window to it.
//
// A card comes in and goes away with a transition (see CardTransitions): one that is replaced
// stays where it was while it fades out over the one coming in, and the panel keeps room for
// both until it is gone.
class OrbOverlay : public QWidget {
    Q_OBJECT

public:
    using SizeCallback = std::function<void(QSize)>;

    OrbOverlay(core::Pelu& pelu, OrbGeometry& geometry, SizeCallback onSize,
               QWidget* parent = nullptr);
    ~OrbOverlay() override;

    static constexpr int padding = 32;
    static constexpr int spacing = 8;
    static constexpr double faceSize = 56;

    // The face's inputs for the frame at `date`.
    AvatarFace faceParameters(bridge::TimePoint date) const;
    // Where the eyes turn: towards the mouse, at full length 260 pt from the orb's centre.
    QPointF mouseLook(QPointF mouse) const;
    // The pointer's place on screen, asked of the window system at most every
    // pointerRefreshMilliseconds.
    QPointF pointer() const;
    static constexpr int pointerRefreshMilliseconds = 50;
    // The later of the last click on the orb and the newest session update.
    bridge::TimePoint lastActivity() const;

    // Shows `bubble` beside the orb and clears it after max(characters / 14, 4.5) seconds
    // unless another bubble has replaced it by then.
    void show(const core::Bubble& bubble);
    // The widget's own show stays in reach beside the bubble's.
    using QWidget::show;
    const std::optional<core::Bubble>& bubble() const { return bubble_; }

    bool showSessions() const { return showSessions_; }
    // A click on the orb: it counts as activity and opens or closes the sessions card.
    void poke();
    // The orb's right-click menu: settings, the wake phrase and sound switches, and quitting.
    std::unique_ptr<QMenu> makeMenu();

    // Times how long a bubble stays; Qt's timers unless a test replaces it.
    void setScheduler(std::shared_ptr<bridge::Scheduler> scheduler) {
        scheduler_ = std::move(scheduler);
    }

    // Where the panel takes clicks: the orb and the card beside it.
    QRegion inputRegion() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    FaceWidget& face() const { return *face_; }

    // The card for the front ask, if one is pending.
    AskCard* askCard() const { return askCard_; }
    // The card shown beside the orb now, if any: the front ask's, else the transcript while
    // listening, else the sessions card when it is open, else the speech bubble.
    QWidget* card() const;
    // The cards on screen: those still leaving, oldest first, then the one shown.
    std::vector<QWidget*> cardsOnScreen() const;
    // The corner of a card's rectangle nearest the orb, about which it grows in and shrinks out.
    QPointF cardAnchor(const QRectF& card) const;
    // The spring on which cards come and go; the ask card ignores clicks until it has settled
    // (and a little longer, by the card's own guard).
    static constexpr Spring cardSpring{0.35, 0.75};
    // The spring of a click on the orb, which opens or closes the sessions card.
    static constexpr Spring pokeSpring{0.35, 0.7};
    // Board changes reach the open sessions card at most once per this many milliseconds: the
    // first at once, those that follow it together at the end of the interval.
    static constexpr int sessionsCardPace = 100;
    const CardTransitions& transitions() const { return transitions_; }
    // The steady clock of the transitions, in seconds, for tests.
    void setTransitionClock(bridge::SteadyClock clock) { transitions_.setClock(std::move(clock)); }
    // Moves the transitions on to the clock's now; their frame timer calls it.
    void advanceTransitions() { transitions_.advance(); }

signals:
    void inputRegionChanged(const QRegion& region);
    // A text field beside the orb wants the keyboard (true), or no longer does (false).
    void wantsKeyboard(bool wanted);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void relayout() { layOut(cardSpring); }
    // Lays the overlay out; a change of card goes with a transition on `spring`, or at once
    // without one.
    void layOut(const std::optional<Spring>& spring);
    int insetOf(const QWidget* card) const;
    void boardChanged(const bridge::BoardChange& change);
    void announcementChanged();
    void asksChanged();
    void updateSessionsCard();
    // The board changed: the open sessions card follows, at its pace.
    void boardChangedForSessionsCard();
    // The tallest a card may be: the panel's limit less the padding round the card.
    int cardHeightLimit() const;
    void applyHeightLimit();
    void dropAskCard();
    void switchCards(QWidget* from, QWidget* to, const std::optional<Spring>& spring);
    QPointF anchorIn(const QWidget* card) const;
    QRect surfaceRect(const QWidget* card) const;
    std::optional<QColor> washOf(const QWidget* card) const;

    core::Pelu& pelu_;
    OrbGeometry& geometry_;
    SizeCallback onSize_;
    FaceWidget* face_ = nullptr;
    SpeechBubble* bubbleView_ = nullptr;
    AskCard* askCard_ = nullptr;
    // The card shown since the last layout; others may still be leaving.
    QWidget* shown_ = nullptr;
    CardTransitions transitions_;
    TranscriptBubble* transcript_ = nullptr;
    SessionsCard* sessionsCard_ = nullptr;
    // Runs while the sessions card is within an interval of its last update; the board changed
    // since then when `sessionsCardStale_`.
    QTimer sessionsCardPace_;
    bool sessionsCardStale_ = false;
    std::optional<core::Bubble> bubble_;
    bool showSessions_ = false;
    bridge::TimePoint pokedAt_;
    std::shared_ptr<bridge::Scheduler> scheduler_ = bridge::makeQtScheduler();
    std::unique_ptr<QMenu> menu_;
    mutable QPointF pointer_;
    mutable QElapsedTimer pointerAge_;
    QSize reported_;
    QRegion inputRegion_;
};

} // namespace pelu::orb
