#include "orb/OrbOverlay.h"

#include "core/Pelu.h"
#include "orb/AskCard.h"
#include "orb/FaceWidget.h"
#include "orb/OrbGeometry.h"
#include "orb/QuickMenu.h"
#include "orb/SessionsCard.h"
#include "orb/SpeechBubble.h"
#include "orb/Theme.h"
#include "orb/TranscriptBubble.h"
#include "orb/TransitionBubble.h"

#include <QCursor>
#include <QMenu>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <utility>

namespace pelu::orb {

namespace {

QColor tint(bridge::OrbMood mood) {
    switch (mood) {
    case bridge::OrbMood::alert:
        return Theme::danger();
    case bridge::OrbMood::happy:
        return Theme::success();
    case bridge::OrbMood::idle:
    case bridge::OrbMood::busy:
        break;
    }
    return Theme::accent();
}

// A bubble keeps 14 px from the orb's edge of the column: above it when the card hangs below
// the orb's top, under it otherwise.
constexpr int bubbleInset = 14;

// Seconds after the last activity at which the idle orb falls asleep.
constexpr double sleepAfterSeconds = 180;

} // namespace

OrbOverlay::OrbOverlay(core::Pelu& pelu, OrbGeometry& geometry, SizeCallback onSize,
                       QWidget* parent)
    : QWidget(parent), pelu_(pelu), geometry_(geometry), onSize_(std::move(onSize)),
      pokedAt_(pelu.now()) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoSystemBackground);
    bridge::Clocks clocks;
    clocks.wall = [&pelu] { return pelu.now(); };
    face_ = new FaceWidget(
        faceSize, [this](bridge::TimePoint date) { return faceParameters(date); },
        std::move(clocks), this);
    face_->setToolTip(QStringLiteral("Click for sessions, right-click for settings"));
    connect(face_, &FaceWidget::clicked, this, &OrbOverlay::poke);
    connect(face_, &FaceWidget::menuRequested, this, [this](QPoint at) {
        // The menu lives until the next one is opened; exec() would block the orb's frames.
        menu_ = makeMenu();
        menu_->popup(at);
    });

    bubbleView_ = new SpeechBubble(this);
    bubbleView_->hide();
    transcript_ = new TranscriptBubble(this);
    transcript_->hide();
    connect(transcript_, &TranscriptBubble::heightChanged, this, &OrbOverlay::relayout);
    connect(&pelu_, &core::Pelu::heardChanged, this,
            [this] { transcript_->setText(QString::fromStdString(pelu_.heard())); });
    connect(&pelu_, &core::Pelu::listeningChanged, this, &OrbOverlay::relayout);
    connect(&pelu_, &core::Pelu::boardChanged, this, &OrbOverlay::boardChangedForSessionsCard);
    sessionsCardPace_.setSingleShot(true);
    sessionsCardPace_.setInterval(sessionsCardPace);
    connect(&sessionsCardPace_, &QTimer::timeout, this, [this] {
        if (sessionsCardStale_)
            boardChangedForSessionsCard();
    });

    connect(&pelu_, &core::Pelu::boardChanged, this, &OrbOverlay::boardChanged);
    connect(&pelu_, &core::Pelu::announcementChanged, this, &OrbOverlay::announcementChanged);
    connect(&pelu_, &core::Pelu::asksChanged, this, &OrbOverlay::asksChanged);
    connect(&geometry_, &OrbGeometry::cardOnLeftChanged, this, &OrbOverlay::relayout);
    connect(&geometry_, &OrbGeometry::cardBelowChanged, this, &OrbOverlay::relayout);
    connect(&geometry_, &OrbGeometry::panelHeightLimitChanged, this, &OrbOverlay::applyHeightLimit);
    connect(&transitions_, &CardTransitions::advanced, this, [this] {
        for (const QWidget* each : cardsOnScreen())
            update(surfaceRect(each));
    });
    asksChanged();
}

OrbOverlay::~OrbOverlay() = default;

AvatarFace OrbOverlay::faceParameters(bridge::TimePoint date) const {
    AvatarFace face;
    const bridge::AttentionOrder& board = pelu_.attention();
    face.mood = board.mood(date);
    face.listening = pelu_.listening();
    face.typing =
        pelu_.typingOn() && board.workingCount() > 0 && pelu_.asks().empty() && !face.listening;
    face.t = animationTime(date);
    if (face.listening) {
        face.look = {0, -0.4};
    } else if (face.typing) {
        // The eyes sweep slowly from left to right along the keys, then snap back.
        const double p = 0.7 * face.t - std::floor(0.7 * face.t);
        const double x = p < 0.85 ? p / 0.85 * 1.2 - 0.6 : (p - 0.85) / -0.15 * 1.2 + 0.6;
        face.look = {x, 0.55};
    } else {
        face.look = mouseLook(pointer());
    }
    face.asleep = !face.listening && face.mood == bridge::OrbMood::idle &&
                  std::chrono::duration<double>(date - lastActivity()).count() > sleepAfterSeconds;
    face.size = faceSize;
    face.avatar = chosenAvatar();
    return face;
}

QPointF OrbOverlay::pointer() const {
    // Asking the X server where the pointer is costs a round trip; twenty times a second is
    // plenty for the eyes to follow it.
    if (!pointerAge_.isValid() || pointerAge_.elapsed() >= pointerRefreshMilliseconds) {
        pointer_ = QCursor::pos();
        pointerAge_.start();
    }
    return pointer_;
}

QPointF OrbOverlay::mouseLook(QPointF mouse) const {
    // Screen coordinates grow downwards, as the look's y does.
    const QPointF d = mouse - geometry_.center();
    const double length = std::hypot(d.x(), d.y());
    if (length <= 1)
        return d / 260;
    return d / length * std::min(length / 260, 1.0);
}

bridge::TimePoint OrbOverlay::lastActivity() const {
    return std::max(pokedAt_, pelu_.attention().lastUpdate().value_or(pokedAt_));
}

void OrbOverlay::show(const core::Bubble& bubble) {
    bubble_ = bubble;
    relayout();
    // Only this bubble is cleared: a newer one stays for its own time.
    scheduler_->after(bubbleSeconds(bubble), [self = QPointer<OrbOverlay>(this), bubble] {
        if (self && self->bubble_ == bubble) {
            self->bubble_.reset();
            self->relayout();
        }
    });
}

void OrbOverlay::poke() {
    pokedAt_ = pelu_.now();
    showSessions_ = !showSessions_;
    updateSessionsCard();
    layOut(pokeSpring);
}

void OrbOverlay::boardChangedForSessionsCard() {
    // A closed card is brought up to date when it opens.
    if (!sessionsCard_ || !showSessions_)
        return;
    if (sessionsCardPace_.isActive()) {
        sessionsCardStale_ = true;
        return;
    }
    updateSessionsCard();
    sessionsCardPace_.start();
}

void OrbOverlay::updateSessionsCard() {
    if (!showSessions_ && !sessionsCard_)
        return;
    sessionsCardStale_ = false;
    std::vector<bridge::AgentSession> sessions = pelu_.attention().list();
    if (sessionsCard_) {
        sessionsCard_->setSessions(std::move(sessions));
        return;
    }
    sessionsCard_ = new SessionsCard(
        std::move(sessions),
        [this] {
            // Closed first, without a transition, then the settings open.
            showSessions_ = false;
            layOut(std::nullopt);
            pelu_.openSettings();
        },
        [this](const bridge::AgentSession& session) { pelu_.jump(session); }, this);
    sessionsCard_->setClocks(bridge::steadySeconds, [this] { return pelu_.now(); });
    sessionsCard_->setHeightLimit(cardHeightLimit());
    connect(sessionsCard_, &SessionsCard::heightChanged, this, &OrbOverlay::relayout);
    sessionsCard_->hide();
}

int OrbOverlay::cardHeightLimit() const {
    const double limit = geometry_.panelHeightLimit() - 2 * padding;
    return static_cast<int>(std::clamp(std::floor(limit), 0.0, maxPanelSide));
}

void OrbOverlay::applyHeightLimit() {
    // A card whose height changes asks for the layout by itself.
    if (sessionsCard_)
        sessionsCard_->setHeightLimit(cardHeightLimit());
    if (askCard_)
        askCard_->setHeightLimit(cardHeightLimit());
}

std::unique_ptr<QMenu> OrbOverlay::makeMenu() {
    return std::make_unique<QuickMenu>(pelu_);
}

void OrbOverlay::boardChanged(const bridge::BoardChange& change) {
    if (auto bubble = transitionBubble(change))
        show(*bubble);
}

void OrbOverlay::announcementChanged() {
    if (const auto& announcement = pelu_.announcement())
        show(announcement->bubble);
}

void OrbOverlay::asksChanged() {
    const core::AskQueue& asks = pelu_.asks();
    if (asks.empty()) {
        dropAskCard();
    } else if (!askCard_ || askCard_->askID() != asks.front().id) {
        // A new front ask gets a fresh card: nothing typed on the last one carries over.
        dropAskCard();
        askCard_ = new AskCard(asks.front(), static_cast<int>(asks.size()) - 1, pelu_, this);
        askCard_->setHeightLimit(cardHeightLimit());
        connect(askCard_, &AskCard::sizeChanged, this, &OrbOverlay::relayout);
        // A note field opening: only the card's surface is drawn again, the panel keeps its size.
        connect(askCard_, &AskCard::shownHeightChanged, this, [this, card = askCard_] {
            update(QRectF(card->geometry())
                       .marginsAdded(Theme::HudCard::shadowMargins())
                       .toAlignedRect());
        });
        connect(askCard_, &AskCard::wantsKeyboard, this, &OrbOverlay::wantsKeyboard);
    } else {
        askCard_->setWaiting(static_cast<int>(asks.size()) - 1);
    }
    relayout();
}

void OrbOverlay::dropAskCard() {
    if (!askCard_)
        return;
    AskCard* card = std::exchange(askCard_, nullptr);
    if (card->keyboardWanted())
        emit wantsKeyboard(false);
    // The card may still be seen leaving, but it answers nothing more and takes no input.
    disconnect(card, nullptr, this, nullptr);
    card->setAttribute(Qt::WA_TransparentForMouseEvents);
    if (QWidget* focused = card->focusWidget())
        focused->clearFocus();
    if (shown_ != card || !isVisible()) {
        // Never on screen, or nobody to see it go.
        if (shown_ == card)
            shown_ = nullptr;
        transitions_.stop(card);
        card->hide();
        card->deleteLater();
        return;
    }
    shown_ = nullptr;
    transitions_.leave(card, anchorIn(card), cardSpring, [this, card] {
        card->hide();
        card->deleteLater();
        relayout();
    });
}

QPointF OrbOverlay::cardAnchor(const QRectF& card) const {
    // The card's corner nearest the orb: trailing (right) when the card is on the orb's left,
    // top when it hangs below the orb's top.
    return {geometry_.cardOnLeft() ? card.right() : card.left(),
            geometry_.cardBelow() ? card.top() : card.bottom()};
}

QPointF OrbOverlay::anchorIn(const QWidget* card) const {
    return cardAnchor(QRectF(QPointF(0, 0), QSizeF(card->sizeHint())));
}

std::vector<QWidget*> OrbOverlay::cardsOnScreen() const {
    std::vector<QWidget*> cards = transitions_.leavingCards();
    if (shown_)
        cards.push_back(shown_);
    return cards;
}

void OrbOverlay::switchCards(QWidget* from, QWidget* to, const std::optional<Spring>& spring) {
    if (from) {
        if (spring) {
            transitions_.leave(from, anchorIn(from), *spring, [this, from] {
                from->hide();
                relayout();
            });
        } else {
            transitions_.stop(from);
            from->hide();
        }
    }
    if (!to)
        return;
    to->show();
    to->raise();
    // Fades in and grows from 0.88 about its corner nearest the orb; the ask card ignores
    // clicks until it is fully there.
    auto* askCard = qobject_cast<AskCard*>(to);
    if (!spring) {
        transitions_.stop(to);
        if (askCard)
            askCard->setEntering(false);
        return;
    }
    if (askCard)
        askCard->setEntering(true);
    transitions_.enter(to, anchorIn(to), *spring, [askCard] {
        if (askCard)
            askCard->setEntering(false);
    });
}

QRect OrbOverlay::surfaceRect(const QWidget* card) const {
    return QRectF(card->geometry()).marginsAdded(Theme::HudCard::shadowMargins()).toAlignedRect();
}

QWidget* OrbOverlay::card() const {
    // One card at a time, by priority.
    if (askCard_)
        return askCard_;
    if (pelu_.listening())
        return transcript_;
    if (showSessions_ && sessionsCard_)
        return sessionsCard_;
    return bubble_ ? bubbleView_ : nullptr;
}

int OrbOverlay::insetOf(const QWidget* card) const {
    // The two bubbles keep 14 px from the orb's end of the column.
    return card == bubbleView_ || card == transcript_ ? bubbleInset : 0;
}

QSize OrbOverlay::sizeHint() const {
    // Room for every card on screen: the panel shrinks only once a leaving card is gone.
    const QSize faceSide = face_->sizeHint();
    QSize content = faceSide;
    for (const QWidget* each : cardsOnScreen()) {
        const QSize cardSize = each->sizeHint() + QSize(0, insetOf(each));
        content = content.expandedTo(
            QSize(faceSide.width() + spacing + cardSize.width(), cardSize.height()));
    }
    return content + QSize(2 * padding, 2 * padding);
}

void OrbOverlay::layOut(const std::optional<Spring>& spring) {
    if (bubble_)
        bubbleView_->set(QString::fromStdString(bubble_->text), tint(bubble_->mood));
    // Hidden once gone, not reset: a card of lower priority comes back as it was.
    QWidget* shown = card();
    if (shown != shown_)
        // Nobody sees the change while the overlay is hidden.
        switchCards(std::exchange(shown_, shown), shown, isVisible() ? spring : std::nullopt);

    const QSize size = sizeHint();
    const bool onLeft = geometry_.cardOnLeft();
    const bool below = geometry_.cardBelow();
    const QSize faceSide = face_->sizeHint();
    // The face sits at the corner away from the card; the card column beside it, aligned to the
    // top when it hangs below the orb's top, else to the bottom.
    const int faceX = onLeft ? size.width() - padding - faceSide.width() : padding;
    const int faceY = below ? padding : size.height() - padding - faceSide.height();
    face_->move(faceX, faceY);
    for (QWidget* each : cardsOnScreen()) {
        const QSize cardSize = each->sizeHint();
        const int inset = insetOf(each);
        const int x = onLeft ? padding : faceX + faceSide.width() + spacing;
        const int y = below ? padding + inset : size.height() - padding - inset - cardSize.height();
        each->setGeometry(QRect(QPoint(x, y), cardSize));
    }
    // Clicks reach the orb and the card shown, never one on its way out.
    QRegion region(face_->geometry());
    if (shown)
        region += shown->geometry();
    if (region != inputRegion_) {
        inputRegion_ = region;
        emit inputRegionChanged(region);
    }
    update();
    if (size != reported_) {
        reported_ = size;
        updateGeometry();
        if (onSize_)
            onSize_(size);
    }
}

QRegion OrbOverlay::inputRegion() const {
    return inputRegion_;
}

std::optional<QColor> OrbOverlay::washOf(const QWidget* card) const {
    // The transcript and the sessions card have none.
    if (const auto* ask = qobject_cast<const AskCard*>(card))
        return ask->tint();
    if (card == bubbleView_)
        return bubbleView_->color();
    return std::nullopt;
}

void OrbOverlay::paintEvent(QPaintEvent* event) {
    // The cards' surfaces, shadows included, are drawn here: a child cannot draw outside itself.
    std::optional<QPainter> painter;
    for (const QWidget* each : cardsOnScreen()) {
        QRectF cardRect(each->geometry());
        if (const auto* ask = qobject_cast<const AskCard*>(each))
            cardRect.setHeight(ask->shownHeight());
        const QRectF reach = cardRect.marginsAdded(Theme::HudCard::shadowMargins());
        if (!event->region().intersects(reach.toAlignedRect()))
            continue;
        if (!painter)
            painter.emplace(this);
        painter->save();
        if (transitions_.moving(each)) {
            const double progress = transitions_.progress(each);
            painter->setOpacity(std::clamp(progress, 0.0, 1.0));
            applyEntrance(*painter, cardAnchor(cardRect), progress);
        }
        Theme::hudCard(*painter, cardRect, washOf(each));
        painter->restore();
    }
}

} // namespace pelu::orb
