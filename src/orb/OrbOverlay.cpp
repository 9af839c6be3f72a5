#include "orb/OrbOverlay.h"

#include "core/Pelu.h"
#include "orb/AskCard.h"
#include "orb/FaceWidget.h"
#include "orb/OrbGeometry.h"
#include "orb/SessionsCard.h"
#include "orb/SpeechBubble.h"
#include "orb/Theme.h"
#include "orb/TranscriptBubble.h"
#include "orb/TransitionBubble.h"

#include <QCoreApplication>
#include <QCursor>
#include <QGraphicsEffect>
#include <QMenu>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QVariantAnimation>
#include <algorithm>
#include <cmath>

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
    schedule_ = [this](double seconds, std::function<void()> work) {
        QTimer::singleShot(static_cast<int>(std::lround(seconds * 1000)), this, std::move(work));
    };

    FaceWidget::Clocks clocks;
    clocks.date = [&pelu] { return pelu.now(); };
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
    connect(&pelu_, &core::Pelu::boardChanged, this, &OrbOverlay::updateSessionsCard);

    connect(&pelu_, &core::Pelu::boardChanged, this, &OrbOverlay::boardChanged);
    connect(&pelu_, &core::Pelu::announcementChanged, this, &OrbOverlay::announcementChanged);
    connect(&pelu_, &core::Pelu::asksChanged, this, &OrbOverlay::asksChanged);
    connect(&geometry_, &OrbGeometry::cardOnLeftChanged, this, &OrbOverlay::relayout);
    connect(&geometry_, &OrbGeometry::cardBelowChanged, this, &OrbOverlay::relayout);
    asksChanged();
}

OrbOverlay::~OrbOverlay() = default;

AvatarFace OrbOverlay::faceParameters(bridge::TimePoint date) const {
    AvatarFace face;
    const bridge::SessionBoard& board = pelu_.board();
    face.mood = board.mood(date);
    face.listening = pelu_.listening();
    face.typing =
        pelu_.typingOn() && !board.working().empty() && pelu_.asks().empty() && !face.listening;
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
    bridge::TimePoint latest = pokedAt_;
    for (const auto& [id, session] : pelu_.board().sessions)
        latest = std::max(latest, session.updatedAt);
    return latest;
}

void OrbOverlay::show(const core::Bubble& bubble) {
    bubble_ = bubble;
    relayout();
    // Only this bubble is cleared: a newer one stays for its own time.
    schedule_(bubbleSeconds(bubble), [self = QPointer<OrbOverlay>(this), bubble] {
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
    relayout();
}

void OrbOverlay::updateSessionsCard() {
    if (!showSessions_ && !sessionsCard_)
        return;
    std::vector<bridge::AgentSession> sessions = pelu_.board().byAttention();
    if (sessionsCard_) {
        sessionsCard_->setSessions(std::move(sessions));
        return;
    }
    sessionsCard_ = new SessionsCard(
        std::move(sessions),
        [this] {
            // Closed first, without a transition, then the settings open.
            showSessions_ = false;
            relayout();
            pelu_.openSettings();
        },
        [this](const bridge::AgentSession& session) { pelu_.jump(session); }, this);
    sessionsCard_->setClocks(steadySeconds, [this] { return pelu_.now(); });
    connect(sessionsCard_, &SessionsCard::heightChanged, this, &OrbOverlay::relayout);
    sessionsCard_->hide();
}

std::unique_ptr<QMenu> OrbOverlay::makeMenu() {
    auto menu = std::make_unique<QMenu>();
    menu->addAction(QStringLiteral("Settings…"), this, [this] { pelu_.openSettings(); });
    QAction* heyPelu = menu->addAction(QStringLiteral("Listen for “Hey Pelu”"));
    heyPelu->setCheckable(true);
    heyPelu->setChecked(pelu_.heyPeluOn());
    connect(heyPelu, &QAction::toggled, this, [this](bool on) { pelu_.setHeyPeluOn(on); });
    QAction* sound = menu->addAction(QStringLiteral("Sound"));
    sound->setCheckable(true);
    sound->setChecked(pelu_.voiceOn());
    connect(sound, &QAction::toggled, this, [this](bool on) { pelu_.setVoiceOn(on); });
    menu->addSeparator();
    menu->addAction(QStringLiteral("Quit Pelu"), this, [] { QCoreApplication::quit(); });
    return menu;
}

void OrbOverlay::boardChanged(const bridge::SessionBoard& old) {
    if (auto bubble = transitionBubble(old, pelu_.board()))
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
        connect(askCard_, &AskCard::sizeChanged, this, &OrbOverlay::relayout);
        connect(askCard_, &AskCard::wantsKeyboard, this, &OrbOverlay::wantsKeyboard);
        askCard_->show();
        enter(askCard_);
    } else {
        askCard_->setWaiting(static_cast<int>(asks.size()) - 1);
    }
    relayout();
}

void OrbOverlay::dropAskCard() {
    if (!askCard_)
        return;
    if (askCard_->keyboardWanted())
        emit wantsKeyboard(false);
    if (entering_ == askCard_)
        entering_ = nullptr;
    if (lastShown_ == askCard_)
        lastShown_ = nullptr;
    askCard_->hide();
    askCard_->deleteLater();
    askCard_ = nullptr;
}

namespace {

// A card coming in: its picture drawn at the entrance's opacity and scaled from 0.88 about its
// corner nearest the orb.
class CardEntrance : public QGraphicsEffect {
public:
    CardEntrance(QPointF anchor, QObject* parent) : QGraphicsEffect(parent), anchor_(anchor) {}

    void setProgress(double progress) {
        progress_ = progress;
        update();
    }

protected:
    void draw(QPainter* painter) override {
        QPoint offset;
        const QPixmap picture = sourcePixmap(Qt::LogicalCoordinates, &offset);
        painter->save();
        painter->setOpacity(painter->opacity() * progress_);
        applyEntrance(*painter, anchor_, progress_);
        painter->drawPixmap(offset, picture);
        painter->restore();
    }

private:
    QPointF anchor_;
    double progress_ = 0;
};

} // namespace

void applyEntrance(QPainter& painter, QPointF anchor, double progress) {
    const double scale = 0.88 + 0.12 * progress;
    painter.translate(anchor);
    painter.scale(scale, scale);
    painter.translate(-anchor);
}

QPointF OrbOverlay::cardAnchor(const QRectF& card) const {
    // The card's corner nearest the orb: trailing (right) when the card is on the orb's left,
    // top when it hangs below the orb's top.
    return {geometry_.cardOnLeft() ? card.right() : card.left(),
            geometry_.cardBelow() ? card.top() : card.bottom()};
}

void OrbOverlay::enter(QWidget* card) {
    // Fades in and grows from 0.88 about its corner nearest the orb; the ask card ignores
    // clicks until it is fully there.
    auto* askCard = qobject_cast<AskCard*>(card);
    if (askCard)
        askCard->setEntering(true);
    entering_ = card;
    entrance_ = 0;
    auto* effect =
        new CardEntrance(cardAnchor(QRectF(QPointF(0, 0), QSizeF(card->sizeHint()))), card);
    card->setGraphicsEffect(effect);
    auto* animation = new QVariantAnimation(card);
    animation->setDuration(entranceMilliseconds);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    animation->setEasingCurve(QEasingCurve::OutCubic);
    connect(animation, &QVariantAnimation::valueChanged, card,
            [this, card, effect](const QVariant& value) {
                effect->setProgress(value.toDouble());
                if (entering_ == card) {
                    entrance_ = value.toDouble();
                    update(surfaceRect(card));
                }
            });
    connect(animation, &QVariantAnimation::finished, card, [this, card, askCard] {
        card->setGraphicsEffect(nullptr);
        if (entering_ == card) {
            entering_ = nullptr;
            entrance_ = 1;
            update(surfaceRect(card));
        }
        if (askCard)
            askCard->setEntering(false);
    });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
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
    const QSize faceSide = face_->sizeHint();
    QSize content = faceSide;
    if (const QWidget* shown = card()) {
        const QSize cardSize = shown->sizeHint() + QSize(0, insetOf(shown));
        content = QSize(faceSide.width() + spacing + cardSize.width(),
                        std::max(faceSide.height(), cardSize.height()));
    }
    return content + QSize(2 * padding, 2 * padding);
}

void OrbOverlay::relayout() {
    if (bubble_)
        bubbleView_->set(QString::fromStdString(bubble_->text), tint(bubble_->mood));
    QWidget* shown = card();
    // Hidden, not reset: a card of lower priority comes back as it was.
    for (QWidget* each : {static_cast<QWidget*>(bubbleView_), static_cast<QWidget*>(transcript_),
                          static_cast<QWidget*>(sessionsCard_)})
        if (each)
            each->setVisible(each == shown);
    if (shown && shown != lastShown_ && shown != askCard_)
        enter(shown); // the ask card came in already when it was made
    lastShown_ = shown;

    const QSize size = sizeHint();
    const bool onLeft = geometry_.cardOnLeft();
    const bool below = geometry_.cardBelow();
    const QSize faceSide = face_->sizeHint();
    // The face sits at the corner away from the card; the card column beside it, aligned to the
    // top when it hangs below the orb's top, else to the bottom.
    const int faceX = onLeft ? size.width() - padding - faceSide.width() : padding;
    const int faceY = below ? padding : size.height() - padding - faceSide.height();
    face_->move(faceX, faceY);
    QRegion region(face_->geometry());
    if (shown) {
        const QSize cardSize = shown->sizeHint();
        const int inset = insetOf(shown);
        const int x = onLeft ? padding : faceX + faceSide.width() + spacing;
        const int y = below ? padding + inset : size.height() - padding - inset - cardSize.height();
        shown->setGeometry(QRect(QPoint(x, y), cardSize));
        region += shown->geometry();
    }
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

void OrbOverlay::paintEvent(QPaintEvent* event) {
    // The card's surface, shadows included, is drawn here: a child cannot draw outside itself.
    const QWidget* shown = card();
    if (!shown)
        return;
    const QRectF cardRect(shown->geometry());
    const QRectF reach = cardRect.marginsAdded(Theme::HudCard::shadowMargins());
    if (!event->region().intersects(reach.toAlignedRect()))
        return;
    QPainter painter(this);
    if (shown == entering_) {
        painter.setOpacity(entrance_);
        applyEntrance(painter, cardAnchor(cardRect), entrance_);
    }
    std::optional<QColor> wash; // the transcript and the sessions card have none
    if (shown == askCard_)
        wash = askCard_->tint();
    else if (shown == bubbleView_)
        wash = tint(bubble_->mood);
    Theme::hudCard(painter, cardRect, wash);
}

} // namespace pelu::orb
