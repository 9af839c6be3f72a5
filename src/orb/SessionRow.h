#pragma once

#include "bridge/SessionBoard.h"
#include "bridge/Time.h"
#include "orb/CardButton.h"
#include "orb/PulseDot.h"
#include "orb/Theme.h"

#include <QColor>
#include <QImage>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace pelu::orb {

// One live session on one line pair: a status dot, the project in bold and below it the agent
// with what it is doing, and on the right how long ago the session last changed. The whole
// row is one flat button (no chrome of its own besides its background); a click calls
// `select` with the session. The settings window lists sessions with the same row.
//
// While shown, a live dot repaints only its own small square (20 times a second) and the age
// repaints only when its text changes; nothing else repaints. The dot is a small widget of its
// own over the row: on a card whose surface is known (setCardSurface) it draws that surface, the
// row's background and the dot itself, so that a pulse repaints the square alone and not the
// window's layers beneath it. A row on its own keeps the time for both itself; the sessions card
// keeps it for all of its rows on one clock (setSharedClock), and the row then runs no timer of
// its own.
class SessionDot;

class SessionRow : public CardButton {
    Q_OBJECT

public:
    using Select = std::function<void(const bridge::AgentSession&)>;

    explicit SessionRow(bridge::AgentSession session, Select select = {},
                        QWidget* parent = nullptr);

    static constexpr int paddingX = 8;
    static constexpr int paddingY = 6;
    static constexpr int spacing = 9;
    static constexpr int lineSpacing = 2;
    static constexpr qreal cornerRadius = 10;

    // What the session is doing, in words ("Needs your OK · Bash").
    static QString phaseText(const bridge::Phase& phase);
    // The second line: the agent's product name, " · " and the phase text.
    static QString statusLine(const bridge::AgentSession& session);
    QString statusLine() const { return statusLine(session_); }
    // The status dot of a phase: its colour and whether it pulses.
    static PulseDot dot(const bridge::Phase& phase);
    // The age as shown after `seconds` ("8 sec", "5 min", "2 hr", "3 days"), and how many
    // seconds later that text changes next.
    static QString ageText(double seconds);
    static double secondsToNextAge(double seconds);
    // The seconds from `updatedAt` to `now`; never negative.
    static double elapsed(bridge::TimePoint updatedAt, bridge::TimePoint now);
    // The age font draws every digit in a cell as wide as the widest digit: this is the width.
    static qreal ageWidth(const QString& text);
    static int rowHeight();
    // A live dot is drawn at one of this many pulse strengths: finer steps would look the same.
    static constexpr int pulseSteps = 64;
    // The step a live dot is drawn at for the pulse clock's time `t`: rows on one clock repaint
    // their dots only when it moves on.
    static int pulseStep(double t);
    // How often a live dot repaints, in milliseconds.
    static int pulseInterval();

    const bridge::AgentSession& session() const { return session_; }
    // The session changed (the board changed): repaints what changed, the age alone when only
    // the age did.
    void setSession(bridge::AgentSession session);
    // Whether the dot pulses.
    bool live() const { return live_; }

    // The lines as drawn at the current width: cleaned, on one line, elided with "…".
    QString shownProject() const;
    QString shownStatus() const;
    const QString& shownAge() const { return age_; }
    // Danger when the session waits for the user, else none.
    std::optional<QColor> backgroundTint() const;

    void setClocks(bridge::SteadyClock pulse, bridge::WallClock now);
    // Someone else (the sessions card) repaints the dot and calls refreshAge in time: the row
    // starts no timer of its own.
    void setSharedClock(bool shared);
    // Reads the wall clock again and repaints the age when its text changed; the row does this
    // by itself while shown, unless its clock is shared.
    void refreshAge();
    // The wall time at which the age text changes next.
    bridge::TimePoint ageDue() const { return ageDue_; }
    // The row lies on a card whose surface Theme::hudCard draws beneath `card` (in the card's
    // parent), washed with `tint`: the dot's square then draws what lies under it by itself.
    void setCardSurface(QWidget* card, std::optional<QColor> tint);
    // Whether the dot's square draws the surface under it now: on a known card surface that is
    // not drawn through an effect (as while the card comes in or goes away).
    bool dotOnSurface() const;
    // Repaints the dot's square.
    void repaintDot();
    bool pulsing() const { return pulseTimer_.isActive(); }
    int frameInterval() const { return pulseTimer_.interval(); }
    bool ageTicking() const { return ageTimer_.isActive(); }
    int ageInterval() const { return ageTimer_.interval(); }
    // The squares the dot and the age repaint.
    QRect dotRect() const;
    QRect ageRect() const;
    // Where the two text lines may draw.
    QRectF textRect() const;

    QSize sizeHint() const override;

signals:
    void selected(const bridge::AgentSession& session);

protected:
    QPainterPath hitShape() const override;
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

    void resizeEvent(QResizeEvent* event) override;

private:
    void choose();
    void startTimers();
    void scheduleAge(double seconds);
    // Sets the age text for `seconds` and when it changes next.
    void setAge(double seconds, bridge::TimePoint now);
    // The lines as drawn, elided at the current width; kept until the text or the width changes.
    void elideLines() const;
    // The background and the two lines, drawn once and kept until they change.
    const QImage& drawnLines() const;
    // The text, its width or the background changed: the lines are drawn anew.
    void forgetDrawing();
    friend class SessionDot;
    void paintDot(QPainter& painter, bool onSurface) const;
    // What the window shows under the dot's square before the dot: the card's surface and the
    // row's background; drawn once for each place of the square on the card and kept until the
    // row's look or press changes. A row that moves among the places of a card's list finds its
    // backdrop there again.
    const QImage& dotBackdrop() const;

    bridge::AgentSession session_;
    Select select_;
    bridge::SteadyClock pulseClock_ = bridge::steadySeconds;
    bridge::WallClock now_ = bridge::wallNow;
    bool live_ = false;
    bool sharedClock_ = false;
    QString age_;
    qreal ageWidth_ = 0;
    bridge::TimePoint ageDue_;
    mutable std::optional<std::pair<QString, QString>> shownLines_;
    // The project's line as elided for a width.
    struct ElidedProject {
        std::string project;
        qreal width = -1;
        QString shown;
    };
    mutable ElidedProject elidedProject_;
    mutable QImage drawn_;
    SessionDot* dot_ = nullptr;
    QPointer<QWidget> surfaceCard_;
    std::optional<QColor> surfaceTint_;
    struct BackdropKey {
        QPoint place;
        QSize card;
        qreal dpr = 0;
        bool pressed = false;
        unsigned lines = 0;
        bool operator==(const BackdropKey&) const = default;
    };
    // Counts the drawings of the lines, for the squares drawn over them.
    unsigned linesDrawn_ = 0;
    // The backdrops drawn, newest last; a few places' worth.
    static constexpr std::size_t backdropsKept = 16;
    mutable std::vector<std::pair<BackdropKey, QImage>> backdrops_;
    QTimer pulseTimer_;
    QTimer ageTimer_;
};

} // namespace pelu::orb
