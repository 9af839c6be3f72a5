/*
 * Fades and scales cards in and out, with one spring motion per card and a single timer for all.
 * begin() records where a card starts and puts an Effect on it; advance() then feeds the effects
 * progress taken from the clock, from 0 (away) to 1 (in place). A settled card loses its motion
 * and effect before its callback runs.
 */
#include "orb/CardTransitions.h"

#include <QGraphicsEffect>
#include <QPainter>
#include <QWidget>
#include <algorithm>
#include <utility>

namespace pelu::orb {

void applyEntrance(QPainter& painter, QPointF anchor, double progress) {
    // The scale is 0.88 at progress 0, 0.94 halfway and 1 at the end. The two translations hold
    // the anchor still while the rest grows away from it.
    const double scale = 0.88 + 0.12 * progress;
    painter.translate(anchor);
    painter.scale(scale, scale);
    painter.translate(-anchor);
}

// The card's picture at the transition's opacity, scaled about its corner nearest the orb.
class CardTransitions::Effect : public QGraphicsEffect {
public:
    explicit Effect(QObject* parent) : QGraphicsEffect(parent) {}

    // A transition starts (or turns back): the card is pictured anew at its next frame.
    void set(QPointF anchor, double progress) {
        anchor_ = anchor;
        picture_ = QPixmap();
        setProgress(progress);
        update();
    }
    void setProgress(double progress) {
        if (progress == progress_)
            return;
        progress_ = progress;
        update();
    }

protected:
    void draw(QPainter* painter) override {
        // Only the opacity is clamped: a progress of 1.05 draws fully opaque, but at a scale of
        // 1.006.
        const double opacity = std::clamp(progress_, 0.0, 1.0);
        if (opacity <= 0)
            return;
        // Rendering the card is the costly part of a frame: its picture is taken once, when the
        // transition first draws it, and again only if the card changes size meanwhile.
        const QRectF bounds = sourceBoundingRect(Qt::LogicalCoordinates);
        if (picture_.isNull() || bounds != pictured_) {
            picture_ = sourcePixmap(Qt::LogicalCoordinates, &offset_);
            pictured_ = bounds;
        }
        painter->save();
        painter->setOpacity(painter->opacity() * opacity);
        applyEntrance(*painter, anchor_, progress_);
        painter->drawPixmap(offset_, picture_);
        painter->restore();
    }

private:
    QPointF anchor_;
    double progress_ = 0;
    QPixmap picture_;
    QPoint offset_;
    QRectF pictured_; // the card's bounds when it was pictured
};

CardTransitions::CardTransitions(bridge::SteadyClock clock, QObject* parent)
    : QObject(parent), clock_(std::move(clock)) {
    frames_.setTimerType(Qt::PreciseTimer);
    frames_.setInterval(frameInterval);
    connect(&frames_, &QTimer::timeout, this, &CardTransitions::advance);
}

CardTransitions::~CardTransitions() {
    // The connected lambdas erase from motions_, which is destroyed before the QObject base drops
    // its connections.
    for (auto& [card, motion] : motions_)
        disconnect(motion.destroyed);
}

double CardTransitions::progressOf(const Motion& motion, double now) {
    const double target = motion.in ? 1 : 0;
    // The spring's value is the share of the way covered: a card leaving from 0.6 stands at 0.6 -
    // 0.6 * 0.5 = 0.3 when the value is 0.5.
    return motion.from + (target - motion.from) * motion.spring.value(now - motion.start);
}

void CardTransitions::enter(QWidget* card, QPointF anchor, Spring spring,
                            std::function<void()> arrived) {
    begin(card, anchor, spring, true, std::move(arrived));
}

// Once settled, the card has no effect and would paint in full again, so `gone` has to hide or
// delete it.
void CardTransitions::leave(QWidget* card, QPointF anchor, Spring spring,
                            std::function<void()> gone) {
    begin(card, anchor, spring, false, std::move(gone));
}

void CardTransitions::begin(QWidget* card, QPointF anchor, Spring spring, bool in,
                            std::function<void()> done) {
    const double now = clock_();
    auto found = motions_.find(card);
    if (found == motions_.end()) {
        Motion motion;
        motion.card = card;
        motion.from = in ? 0 : 1;
        motion.destroyed =
            connect(card, &QObject::destroyed, this, [this, card] { motions_.erase(card); });
        found = motions_.emplace(card, std::move(motion)).first;
    } else {
        // Turned back midway: on from where it stands now.
        found->second.from = progressOf(found->second, now);
    }
    Motion& motion = found->second;
    // A turned-back card's position was worked out from the old direction, start and spring, so
    // these are replaced only now. The earlier motion's callback is dropped without being called.
    motion.in = in;
    motion.start = now;
    motion.spring = spring;
    motion.done = std::move(done);
    motion.order = ++started_;
    if (!motion.effect || card->graphicsEffect() != motion.effect) {
        // The card owns the effect; this object alone sets it and takes it away.
        motion.effect = new Effect(card);
        card->setGraphicsEffect(motion.effect);
    }
    motion.effect->set(anchor, motion.from);
    if (!frames_.isActive())
        frames_.start();
}

void CardTransitions::remove(QWidget* card) {
    const auto found = motions_.find(card);
    if (found == motions_.end())
        return;
    // Otherwise a card that comes and goes would gather one more connection with each motion.
    disconnect(found->second.destroyed);
    if (found->second.effect && card->graphicsEffect() == found->second.effect)
        card->setGraphicsEffect(nullptr); // deletes the effect
    motions_.erase(found);
}

// Ends the motion without calling its callback; the card shows in full at once.
void CardTransitions::stop(QWidget* card) {
    remove(card);
    if (motions_.empty())
        frames_.stop();
}

double CardTransitions::progress(const QWidget* card) const {
    const auto found = motions_.find(card);
    return found == motions_.end() ? 1 : progressOf(found->second, clock_());
}

bool CardTransitions::leaving(const QWidget* card) const {
    const auto found = motions_.find(card);
    return found != motions_.end() && !found->second.in;
}

std::vector<QWidget*> CardTransitions::leavingCards() const {
    std::vector<const Motion*> out;
    for (const auto& [card, motion] : motions_)
        if (!motion.in)
            out.push_back(&motion);
    // The map's order says nothing of time; the number from begin() puts the card that began
    // leaving first in front.
    std::sort(out.begin(), out.end(),
              [](const Motion* a, const Motion* b) { return a->order < b->order; });
    std::vector<QWidget*> cards;
    for (const Motion* motion : out)
        cards.push_back(motion->card);
    return cards;
}

void CardTransitions::advance() {
    const double now = clock_();
    std::vector<QWidget*> settled;
    for (auto& [card, motion] : motions_) {
        // Settled cards are only collected here, since remove() erases from the map being walked.
        if (now - motion.start >= motion.spring.settlingSeconds())
            settled.push_back(motion.card);
        else if (motion.effect)
            motion.effect->setProgress(progressOf(motion, now));
    }
    // Callbacks run last: they may start or stop transitions, or delete their card.
    std::vector<std::function<void()>> callbacks;
    for (QWidget* card : settled) {
        // Taken out before remove(), which destroys the motion along with its callback.
        callbacks.push_back(std::move(motions_.at(card).done));
        remove(card);
    }
    // Decided before the callbacks run, so a transition begun by one of them starts the timer
    // again and keeps it.
    if (motions_.empty())
        frames_.stop();
    for (const auto& callback : callbacks)
        if (callback)
            callback();
    emit advanced();
}

} // namespace pelu::orb
