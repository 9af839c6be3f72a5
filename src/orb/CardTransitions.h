#pragma once

#include "bridge/Time.h"
#include "orb/Spring.h"

#include <QMetaObject>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <map>
#include <vector>

class QPainter;
class QWidget;

namespace pelu::orb {

// Scales the painter by a transition's progress (0.88 at 0, 1 at 1) about `anchor`.
void applyEntrance(QPainter& painter, QPointF anchor, double progress);

// How the cards beside the orb come in and go away: a card's picture, taken once as the
// transition starts (or turns back, or the card changes size), is drawn at the transition's
// opacity and scaled from 0.88 about its corner nearest the orb, its progress following a spring
// from wherever it stands towards 1 (in) or 0 (out).
//
// A card has at most one transition at a time. A card that turns back midway (told to leave
// while it comes in, or to come back while it leaves) goes on from where it is, in the same
// effect, and only the newest callback is kept. The effects belong to the cards and every
// effect is driven by this object only: a finished or stopped transition removes its effect, and
// a card that is destroyed takes its transition with it, so nothing ever writes into an effect
// that is gone.
//
// Progress is read from a steady clock in seconds; a frame timer moves the effects on while any
// transition runs, and tests call advance() themselves on a clock of their own.
class CardTransitions : public QObject {
    Q_OBJECT

public:
    explicit CardTransitions(bridge::SteadyClock clock = bridge::steadySeconds,
                             QObject* parent = nullptr);
    ~CardTransitions() override;

    static constexpr int frameInterval = 16; // milliseconds

    void setClock(bridge::SteadyClock clock) { clock_ = std::move(clock); }

    // Starts `card` coming in, from nothing or from where its leave has brought it; `arrived`
    // runs once it has settled. `anchor` is in the card's own coordinates.
    void enter(QWidget* card, QPointF anchor, Spring spring, std::function<void()> arrived = {});
    // Starts `card` going away from where it stands; `gone` runs once it has settled out of
    // sight, after its effect has been removed.
    void leave(QWidget* card, QPointF anchor, Spring spring, std::function<void()> gone = {});
    // Ends the card's transition at once, without its callback; the card is drawn plainly.
    void stop(QWidget* card);

    // How far `card` is in at the clock's now: 1 without a transition. A spring may pass its
    // end a little on the way.
    double progress(const QWidget* card) const;
    bool moving(const QWidget* card) const { return motions_.contains(card); }
    bool leaving(const QWidget* card) const;
    // The cards on their way out, oldest first.
    std::vector<QWidget*> leavingCards() const;
    bool running() const { return !motions_.empty(); }

    // Moves every effect on to the clock's now and finishes the transitions that have settled;
    // the frame timer calls it.
    void advance();

signals:
    // A frame moved the transitions on (after any callback of a finished one has run).
    void advanced();

private:
    class Effect;
    struct Motion {
        QWidget* card = nullptr;
        QPointer<Effect> effect;
        bool in = true;
        double from = 0;
        double start = 0;
        Spring spring;
        std::function<void()> done;
        QMetaObject::Connection destroyed;
        unsigned long order = 0;
    };

    void begin(QWidget* card, QPointF anchor, Spring spring, bool in, std::function<void()> done);
    static double progressOf(const Motion& motion, double now);
    void remove(QWidget* card);

    bridge::SteadyClock clock_;
    QTimer frames_;
    std::map<const QWidget*, Motion> motions_;
    unsigned long started_ = 0;
};

} // namespace pelu::orb
