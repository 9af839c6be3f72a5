#pragma once

#include "bridge/SessionBoard.h"
#include "bridge/Time.h"
#include "orb/CardBlocks.h"
#include "orb/Theme.h"

#include <QColor>
#include <QElapsedTimer>
#include <QFont>
#include <QImage>
#include <QPoint>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <limits>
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
    // row's background; drawn once and kept until the square moves on the card or the row's
    // look or press changes.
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
    mutable BackdropKey backdropKey_;
    mutable QImage backdrop_;
    QTimer pulseTimer_;
    QTimer ageTimer_;
};

// The "Settings" link at the foot of the sessions card: a gear and the word, in the accent.
class SettingsLink : public CardButton {
    Q_OBJECT

public:
    explicit SettingsLink(std::function<void()> action, QWidget* parent = nullptr);

    static QString title() { return QStringLiteral("Settings"); }
    static TextFont font();
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The card a click on the orb opens: every live session, one row each, in the order given (the
// overlay passes them in attention order; the card neither sorts nor filters nor limits), with
// the count in the header and a "Settings" link at the foot. 360 wide; the height follows the
// rows up to the height limit, beyond which the rows scroll between the header and the footer.
// Its surface (Theme::hudCard with tint(), which is none) is painted by the parent, because the
// surface's shadows reach beyond the card.
//
// A board change updates the rows in place, each session keeping its row: rows come, go and
// move, and a row repaints only what changed in it. While shown, one clock repaints the live dots
// of the rows in view and brings their ages up to date; it stops while the card is hidden and
// while no row in view needs it. When something else in the window repaints anyway (the face's
// frames), the dots go along with that repaint, and the clock itself fires only when nothing did.
//
// A click on a row emits sessionSelected and calls `select`; the link emits settingsRequested
// and calls `openSettings`. Both run inside the click: a receiver that ends the card deletes it
// later (deleteLater), not on the spot.
class SessionsCard : public QWidget {
    Q_OBJECT

public:
    using Select = SessionRow::Select;

    SessionsCard(std::vector<bridge::AgentSession> sessions, std::function<void()> openSettings,
                 Select select, QWidget* parent = nullptr);

    static constexpr int cardWidth = Theme::HudCard::width;
    static constexpr int padding = Theme::HudCard::padding;
    static constexpr int spacing = 10;
    static constexpr int contentWidth = cardWidth - 2 * padding;

    static QString title() { return QStringLiteral("AI sessions"); }
    static QString quietText() {
        return QStringLiteral("All quiet. Start an AI coding session and I'll keep watch.");
    }
    static QString hintText() { return QStringLiteral("Click a session to jump to it"); }
    static QString rowToolTip() { return QStringLiteral("Show this session's terminal"); }

    // The card surface's wash: none.
    std::optional<QColor> tint() const { return std::nullopt; }

    // The board changed: the rows now show `sessions`, in this order.
    void setSessions(std::vector<bridge::AgentSession> sessions);
    const std::vector<bridge::AgentSession>& sessions() const { return sessions_; }
    // The rows in the order shown; their positions are within the scrolling list.
    const std::vector<SessionRow*>& rows() const { return rows_; }
    SettingsLink* settingsLink() const { return link_; }
    CardScrollArea* scrollArea() const { return scroll_; }
    void setClocks(bridge::SteadyClock pulse, bridge::WallClock now);

    // The card is never taller than this (while the rows fit at least one); none by default.
    void setHeightLimit(int limit);
    int heightLimit() const { return heightLimit_; }
    // The rows scroll: there are more than fit under the limit.
    bool scrolls() const;

    // The clock that repaints the dots and ages of the rows in view.
    bool clockRunning() const { return clock_.isActive(); }
    int clockInterval() const { return clock_.interval(); }
    // Runs the clock's work now: repaints the live dots in view when their pulse has moved on,
    // and refreshes their ages.
    void tick();

    // The header's right-hand caption before upper-casing ("3 watched").
    QString countText() const;
    bool showsQuietText() const { return sessions_.empty(); }
    bool showsHint() const { return !sessions_.empty(); }
    // Where the quiet sentence and the hint are drawn; empty when not shown.
    QRect quietRect() const { return quietRect_; }
    QRect hintRect() const { return hintRect_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    // How often the card measured its texts and laid itself out, so far.
    int measurings() const { return measurings_; }
    int layouts() const { return layouts_; }

signals:
    void sessionSelected(const bridge::AgentSession& session);
    void settingsRequested();
    // The card's height changed (sessions came or went).
    void heightChanged(int height);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // What the layout takes from the fonts: measured once, and again after a change of the
    // fonts or the theme.
    struct Measures {
        int header = 0;
        int quietHeight = 0;
        QSize link;
        int hintHeight = 0;
        int hintWidth = 0;
    };
    const Measures& measures();
    // Lays the card out unless the rows and the height limit are those it was laid out for.
    void relayoutIfChanged();
    void relayout();
    // Listens for the repaints of the window the card is in.
    void watchWindow();
    // Starts, retimes or stops the clock for the rows in view.
    void schedule();
    // The rows that can be seen at the list's scroll position.
    std::vector<SessionRow*> rowsInView() const;
    void choose(const bridge::AgentSession& session);
    void settings();

    std::vector<bridge::AgentSession> sessions_;
    std::function<void()> openSettings_;
    Select select_;
    bridge::SteadyClock pulseClock_ = bridge::steadySeconds;
    bridge::WallClock now_ = bridge::wallNow;
    std::vector<SessionRow*> rows_;
    QWidget* list_ = nullptr;
    CardScrollArea* scroll_ = nullptr;
    SettingsLink* link_ = nullptr;
    QTimer clock_;
    // The pulse step the live dots were last repainted at.
    int shownStep_ = -1;
    QElapsedTimer sinceBeat_;
    QPointer<QWidget> window_;
    int heightLimit_ = std::numeric_limits<int>::max();
    std::optional<Measures> measures_;
    // The rows and the height limit of the last layout.
    std::vector<SessionRow*> laidOutRows_;
    int laidOutLimit_ = -1;
    int measurings_ = 0;
    int layouts_ = 0;
    int headerHeight_ = 0;
    QRect quietRect_;
    QRect hintRect_;
    int height_ = 0;
};

} // namespace pelu::orb
