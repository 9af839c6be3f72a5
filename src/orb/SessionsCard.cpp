#include "orb/SessionsCard.h"

#include "orb/CardFonts.h"
#include "orb/HUDLabel.h"
#include "orb/TextBlock.h"

#include <QFontMetricsF>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>

namespace pelu::orb {

namespace {

QFont quietFont() {
    return Theme::roundedFont(12);
}
TextFont hintFont() {
    return Theme::roundedText(10.5);
}

} // namespace

SessionsCard::SessionsCard(std::vector<bridge::AgentSession> sessions,
                           std::function<void()> openSettings, Select select, QWidget* parent)
    : QWidget(parent), openSettings_(std::move(openSettings)), select_(std::move(select)) {
    setFocusPolicy(Qt::NoFocus);
    list_ = new QWidget;
    scroll_ = new CardScrollArea(list_, this);
    // One notch of the wheel moves the list by a row.
    scroll_->verticalScrollBar()->setSingleStep((SessionRow::rowHeight() + spacing) / 3);
    connect(scroll_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        // Rows come into view with their ages as they are now.
        const bridge::TimePoint now = now_();
        for (SessionRow* row : rowsInView()) {
            if (now >= row->ageDue()) {
                row->refreshAge();
            }
        }
        schedule();
    });
    link_ = new SettingsLink([this] { settings(); }, this);
    connect(&clock_, &QTimer::timeout, this, &SessionsCard::tick);
    setSessions(std::move(sessions));
}

QString SessionsCard::countText() const {
    return QString::number(sessions_.size()) + QStringLiteral(" watched");
}

void SessionsCard::setSessions(std::vector<bridge::AgentSession> sessions) {
    const std::size_t before = sessions_.size();
    sessions_ = std::move(sessions);
    // Each session keeps its row; a session seen twice gets a second one.
    std::unordered_map<bridge::SessionID, SessionRow*> old;
    old.reserve(rows_.size());
    for (SessionRow* row : rows_) {
        old.emplace(row->session().id, row);
    }
    std::vector<SessionRow*> rows;
    rows.reserve(sessions_.size());
    for (const bridge::AgentSession& session : sessions_) {
        const auto found = old.find(session.id);
        if (found != old.end() && found->second) {
            SessionRow* row = std::exchange(found->second, nullptr);
            row->setSession(session);
            rows.push_back(row);
            continue;
        }
        auto* row = new SessionRow(
            session, [this](const bridge::AgentSession& s) { choose(s); }, list_);
        // A new row has no place yet, even where it takes the address of one that went.
        laidOutRows_.clear();
        row->setToolTip(rowToolTip());
        row->setCardSurface(this, tint());
        row->setSharedClock(true);
        row->setClocks(pulseClock_, now_);
        row->show();
        rows.push_back(row);
    }
    // The rows left over go once the current event is over, because the change may come from
    // inside a click on one of them.
    for (auto& [id, row] : old) {
        if (row) {
            row->hide();
            row->deleteLater();
        }
    }
    rows_ = std::move(rows);
    relayoutIfChanged();
    if ((before == 0) != sessions_.empty()) {
        // The quiet sentence and the hint came or went.
        update();
    } else if (before != sessions_.size()) {
        update(padding, padding, contentWidth, headerHeight_);
    }
    schedule();
}

void SessionsCard::setClocks(bridge::SteadyClock pulse, bridge::WallClock now) {
    pulseClock_ = std::move(pulse);
    now_ = std::move(now);
    for (SessionRow* row : rows_) {
        row->setClocks(pulseClock_, now_);
    }
    schedule();
}

void SessionsCard::setHeightLimit(int limit) {
    if (limit == heightLimit_) {
        return;
    }
    heightLimit_ = limit;
    relayoutIfChanged();
    schedule();
}

bool SessionsCard::scrolls() const {
    return !rows_.empty() && list_->height() > scroll_->height();
}

std::vector<SessionRow*> SessionsCard::rowsInView() const {
    std::vector<SessionRow*> shown;
    if (rows_.empty()) {
        return shown;
    }
    // The rows are evenly spaced: the ones in view follow from the scroll position.
    const int top = scroll_->verticalScrollBar()->value();
    const int bottom = top + scroll_->height();
    const int pitch = SessionRow::rowHeight() + spacing;
    const std::size_t first = static_cast<std::size_t>(std::max(top / pitch, 0));
    for (std::size_t i = first; i < rows_.size(); ++i) {
        SessionRow* row = rows_[i];
        if (row->y() >= bottom) {
            break;
        }
        if (row->y() + row->height() > top) {
            shown.push_back(row);
        }
    }
    return shown;
}

void SessionsCard::tick() {
    const bridge::TimePoint now = now_();
    // Every live dot pulses on the same clock: when the drawing would be the one already shown,
    // as near the top and the bottom of a pulse, none repaints.
    const int step = SessionRow::pulseStep(pulseClock_());
    const bool pulsed = step != shownStep_;
    shownStep_ = step;
    for (SessionRow* row : rowsInView()) {
        if (row->live() && pulsed) {
            row->repaintDot();
        }
        if (now >= row->ageDue()) {
            row->refreshAge();
        }
    }
    if (!clock_.isActive() || clock_.isSingleShot()) {
        schedule();
    } else {
        // The next beat is due a whole interval from this one.
        sinceBeat_.start();
        clock_.start();
    }
}

bool SessionsCard::eventFilter(QObject* watched, QEvent* event) {
    // The window is about to repaint: the dots join in when their next frame is nearly due.
    if (watched == window_ && event->type() == QEvent::UpdateRequest && clock_.isActive() &&
        !clock_.isSingleShot() &&
        (!sinceBeat_.isValid() || sinceBeat_.elapsed() >= clock_.interval() * 3 / 4)) {
        tick();
    }
    return QWidget::eventFilter(watched, event);
}

void SessionsCard::watchWindow() {
    QWidget* shownIn = window();
    if (shownIn == window_) {
        return;
    }
    if (window_) {
        window_->removeEventFilter(this);
    }
    window_ = shownIn;
    window_->installEventFilter(this);
}

void SessionsCard::schedule() {
    if (!isVisible()) {
        clock_.stop();
        return;
    }
    const std::vector<SessionRow*> shown = rowsInView();
    if (std::any_of(shown.begin(), shown.end(),
                    [](const SessionRow* row) { return row->live(); })) {
        // The dots pulse; the ages are looked at on the same beat.
        if (!clock_.isActive() || clock_.isSingleShot()) {
            clock_.setSingleShot(false);
            clock_.start(SessionRow::pulseInterval());
        }
        return;
    }
    if (shown.empty()) {
        clock_.stop();
        return;
    }
    // Still dots: wake up only when the next age changes.
    bridge::TimePoint due = bridge::TimePoint::max();
    for (const SessionRow* row : shown) {
        due = std::min(due, row->ageDue());
    }
    const double seconds = bridge::secondsSince1970(due) - bridge::secondsSince1970(now_());
    // A little past the change, so that the clock has surely reached it.
    const double wait = std::clamp(std::ceil(seconds * 1000) + 1, 1.0, 86400000.0);
    clock_.setSingleShot(true);
    clock_.start(static_cast<int>(wait));
}

void SessionsCard::showEvent(QShowEvent*) {
    watchWindow();
    const bridge::TimePoint now = now_();
    for (SessionRow* row : rowsInView()) {
        if (now >= row->ageDue()) {
            row->refreshAge();
        }
    }
    schedule();
}

void SessionsCard::hideEvent(QHideEvent*) {
    clock_.stop();
}

void SessionsCard::choose(const bridge::AgentSession& session) {
    const bridge::AgentSession chosen = session;
    const QPointer<SessionsCard> self(this);
    emit sessionSelected(chosen);
    if (self && select_) {
        select_(chosen);
    }
}

void SessionsCard::settings() {
    const QPointer<SessionsCard> self(this);
    emit settingsRequested();
    if (self && openSettings_) {
        openSettings_();
    }
}

QSize SessionsCard::sizeHint() const {
    return {cardWidth, height_};
}

const SessionsCard::Measures& SessionsCard::measures() {
    if (!measures_) {
        ++measurings_;
        measures_ = Measures{
            ceilInt(QFontMetricsF(HUDLabel::font()).height()),
            ceilInt(
                TextBlock(quietText(), quietFont(), contentWidth, std::numeric_limits<int>::max())
                    .height()),
            link_->sizeHint(),
            lineHeightOf(hintFont()),
            ceilInt(hintFont().advance(hintText())),
        };
    }
    return *measures_;
}

void SessionsCard::changeEvent(QEvent* event) {
    switch (event->type()) {
    case QEvent::FontChange:
    case QEvent::PaletteChange:
    case QEvent::StyleChange:
    case QEvent::ThemeChange:
        measures_.reset();
        relayout();
        update();
        break;
    default:
        break;
    }
    QWidget::changeEvent(event);
}

void SessionsCard::relayoutIfChanged() {
    // The layout depends on nothing else: a row's size is the same whatever its session shows.
    if (measures_ && rows_ == laidOutRows_ && heightLimit_ == laidOutLimit_) {
        return;
    }
    relayout();
}

void SessionsCard::relayout() {
    ++layouts_;
    laidOutRows_ = rows_;
    laidOutLimit_ = heightLimit_;
    const Measures& measured = measures();
    int y = padding;
    headerHeight_ = measured.header;
    y += headerHeight_;

    quietRect_ = {};
    if (showsQuietText()) {
        y += spacing;
        const int h = measured.quietHeight;
        quietRect_ = QRect(padding, y, contentWidth, h);
        y += h;
    }

    const QSize link = measured.link;
    const int hintHeight = showsHint() ? measured.hintHeight : 0;
    const int footer = std::max(link.height(), hintHeight);

    if (rows_.empty()) {
        scroll_->hide();
    } else {
        // The rows one under the other in the list; the list shows whole when it fits under the
        // limit, else as much of it as does (at least a row) and scrolls.
        const int rowHeight = SessionRow::rowHeight();
        const int count = static_cast<int>(rows_.size());
        for (int i = 0; i < count; ++i) {
            rows_[static_cast<std::size_t>(i)]->setGeometry(0, i * (rowHeight + spacing),
                                                            contentWidth, rowHeight);
        }
        const int listHeight = count * rowHeight + (count - 1) * spacing;
        y += spacing;
        const int rest = y + spacing + footer + padding;
        const int room = heightLimit_ - rest;
        const int shown = listHeight <= room ? listHeight : std::max(room, rowHeight);
        list_->resize(contentWidth, listHeight);
        scroll_->setGeometry(padding, y, contentWidth + CardScrollArea::barRoom,
                             std::min(shown, listHeight));
        scroll_->show();
        y += scroll_->height();
    }

    y += spacing;
    link_->setGeometry(padding + contentWidth - link.width(), y + (footer - link.height()) / 2,
                       link.width(), link.height());
    hintRect_ = {};
    if (showsHint()) {
        const int room = std::max(contentWidth - link.width() - 8, 0);
        const int w = std::min(measured.hintWidth, room);
        hintRect_ = QRect(padding, y + (footer - hintHeight) / 2, w, hintHeight);
    }
    y += footer + padding;

    if (y != height_) {
        height_ = y;
        setFixedSize(cardWidth, height_);
        updateGeometry();
        emit heightChanged(height_);
    }
}

void SessionsCard::paintEvent(QPaintEvent* event) {
    // The rows' repaints reach the card too: it draws only what lies in the repainted part.
    const QRegion& dirty = event->region();
    const QRectF header(padding, padding, contentWidth, headerHeight_);
    if (!dirty.intersects(header.toAlignedRect()) &&
        !(showsQuietText() && dirty.intersects(quietRect_)) &&
        !(showsHint() && dirty.intersects(hintRect_))) {
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);

    if (dirty.intersects(header.toAlignedRect())) {
        const HUDLabel count{countText(), Theme::textTertiary()};
        const qreal countWidth = std::ceil(count.sizeHint().width());
        count.paint(painter,
                    QRectF(header.right() - countWidth, header.top(), countWidth, header.height()));
        HUDLabel{title(), Theme::textTertiary()}.paint(
            painter, QRectF(header.left(), header.top(),
                            std::max<qreal>(header.width() - countWidth - 8, 0), header.height()));
    }

    if (showsQuietText() && dirty.intersects(quietRect_)) {
        TextBlock(quietText(), quietFont(), contentWidth, std::numeric_limits<int>::max())
            .paint(painter, quietRect_.topLeft(), Theme::textSecondary());
    }
    if (showsHint() && dirty.intersects(hintRect_)) {
        const TextFont font = hintFont();
        painter.setPen(Theme::textTertiary());
        font.draw(painter, QPointF(hintRect_.left(), hintRect_.top() + font.ascent()),
                  font.elidedText(hintText(), Qt::ElideRight, hintRect_.width()));
    }
}

} // namespace pelu::orb
