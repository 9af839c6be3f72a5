#pragma once

#include "bridge/SessionBoard.h"
#include "bridge/Time.h"
#include "orb/CardScrollArea.h"
#include "orb/SessionRow.h"
#include "orb/SettingsLink.h"
#include "orb/Theme.h"

#include <QColor>
#include <QElapsedTimer>
#include <QPointer>
#include <QRect>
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
