#include "orb/SessionsCard.h"

#include "bridge/Agent.h"
#include "orb/TextBlock.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPointer>
#include <algorithm>
#include <cmath>
#include <limits>

namespace pelu::orb {

namespace {

QString fromUtf8(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Agent text on a single line, cleaned of control and format characters.
QString agentLine(const QString& text) {
    return oneLine(cleanText(text));
}

QFont projectFont() {
    return Theme::roundedFont(13, QFont::DemiBold);
}
QFont statusFont() {
    return Theme::roundedFont(11);
}
QFont ageFont() {
    return Theme::roundedFont(10.5);
}

// The primary text colour of the dark card.
QColor primaryText() {
    return QColor::fromRgbF(1, 1, 1);
}

// The neutral grey of an idle session's dot.
QColor systemGrey() {
    return QColor(142, 142, 147);
}

// How far a live halo reaches from the dot's centre at its largest, plus a pixel of antialiasing.
constexpr qreal dotReach = PulseDot::dotSize / 2 * 2.2 + 1;

// Ages beyond this read as this (about 30 million years); keeps the arithmetic exact.
constexpr double maxAge = 1e15;

double clampedAge(double seconds) {
    if (!(seconds >= 0)) { // negative or NaN
        return 0;
    }
    return std::min(seconds, maxAge);
}

// The unit the age is counted in at `seconds`.
double ageUnit(double seconds) {
    if (seconds < 60) {
        return 1;
    }
    if (seconds < 3600) {
        return 60;
    }
    if (seconds < 86400) {
        return 3600;
    }
    return 86400;
}

// Runs of the age text: digits, which draw in cells of equal width, and everything else.
template <class Visit> void forEachRun(const QString& text, Visit visit) {
    qsizetype start = 0;
    while (start < text.size()) {
        const bool digits = text[start].isDigit();
        qsizetype end = start + 1;
        while (end < text.size() && text[end].isDigit() == digits) {
            ++end;
        }
        visit(QStringView(text).mid(start, end - start), digits);
        start = end;
    }
}

qreal digitCell(const QFontMetricsF& metrics) {
    qreal cell = 0;
    for (char digit = '0'; digit <= '9'; ++digit) {
        cell = std::max(cell, metrics.horizontalAdvance(QLatin1Char(digit)));
    }
    return cell;
}

void paintAge(QPainter& painter, QPointF baselineLeft, const QString& text) {
    const QFont font = ageFont();
    const QFontMetricsF metrics(font);
    const qreal cell = digitCell(metrics);
    painter.setFont(font);
    qreal x = baselineLeft.x();
    forEachRun(text, [&](QStringView run, bool digits) {
        if (digits) {
            for (QChar digit : run) {
                const qreal advance = metrics.horizontalAdvance(digit);
                painter.drawText(QPointF(x + (cell - advance) / 2, baselineLeft.y()),
                                 QString(digit));
                x += cell;
            }
        } else {
            const QString part = run.toString();
            painter.drawText(QPointF(x, baselineLeft.y()), part);
            x += metrics.horizontalAdvance(part);
        }
    });
}

// A gear: eight teeth round a ring, centred in `box`.
QPainterPath gear(const QRectF& box) {
    const qreal r = std::min(box.width(), box.height()) / 2;
    const QPointF c = box.center();
    QPainterPath body;
    body.addEllipse(c, r * 0.74, r * 0.74);
    constexpr int teeth = 8;
    for (int i = 0; i < teeth; ++i) {
        QPainterPath tooth;
        tooth.addRoundedRect(QRectF(-r * 0.17, -r, r * 0.34, r * 0.5), r * 0.06, r * 0.06);
        QTransform turn;
        turn.translate(c.x(), c.y());
        turn.rotate(360.0 * i / teeth);
        body = body.united(turn.map(tooth));
    }
    QPainterPath hole;
    hole.addEllipse(c, r * 0.3, r * 0.3);
    return body.subtracted(hole);
}

constexpr qreal gearSize = 12;
constexpr qreal gearGap = 4;

} // namespace

// ---- SessionRow

SessionRow::SessionRow(bridge::AgentSession session, Select select, QWidget* parent)
    : CardButton([this] { choose(); }, parent), session_(std::move(session)),
      select_(std::move(select)) {
    pulseTimer_.setInterval(static_cast<int>(std::ceil(1000.0 / PulseDot::frameRate)));
    connect(&pulseTimer_, &QTimer::timeout, this, [this] { update(dotRect()); });
    ageTimer_.setSingleShot(true);
    connect(&ageTimer_, &QTimer::timeout, this, &SessionRow::refreshAge);
    age_ = ageText(elapsed(session_.updatedAt, now_()));
}

QString SessionRow::phaseText(const bridge::Phase& phase) {
    using bridge::Phase;
    if (const auto* working = phase.as<Phase::Working>()) {
        if (!working->lastTool) {
            return QStringLiteral("Thinking\u2026");
        }
        return QStringLiteral("Working \u00B7 ") + fromUtf8(working->lastTool->name) +
               QLatin1Char(' ') + fromUtf8(working->lastTool->summary);
    }
    if (const auto* asking = phase.as<Phase::NeedsPermission>()) {
        return QStringLiteral("Needs your OK \u00B7 ") + fromUtf8(asking->tool.name);
    }
    if (const auto* waiting = phase.as<Phase::Waiting>()) {
        return fromUtf8(waiting->message);
    }
    if (const auto* finished = phase.as<Phase::Finished>()) {
        if (!finished->lastMessage) {
            return QStringLiteral("Done");
        }
        return QStringLiteral("Done \u00B7 ") + fromUtf8(*finished->lastMessage);
    }
    return QStringLiteral("Ready");
}

QString SessionRow::statusLine(const bridge::AgentSession& session) {
    const std::string_view product = bridge::productName(session.id.agent);
    return QString::fromUtf8(product.data(), static_cast<qsizetype>(product.size())) +
           QStringLiteral(" \u00B7 ") + phaseText(session.phase);
}

PulseDot SessionRow::dot(const bridge::Phase& phase) {
    using bridge::Phase;
    if (phase.is<Phase::Working>()) {
        return {Theme::accent(), true};
    }
    if (phase.isUrgent()) {
        return {Theme::danger(), true};
    }
    if (phase.is<Phase::Finished>()) {
        return {Theme::success(), false};
    }
    return {systemGrey(), false};
}

double SessionRow::elapsed(bridge::TimePoint updatedAt, bridge::TimePoint now) {
    // In seconds as doubles: the difference of two extreme time points would overflow.
    return clampedAge(bridge::secondsSince1970(now) - bridge::secondsSince1970(updatedAt));
}

QString SessionRow::ageText(double seconds) {
    const double age = clampedAge(seconds);
    const double unit = ageUnit(age);
    const double count = std::floor(age / unit);
    const QString number = QString::number(count, 'f', 0);
    if (unit == 1) {
        return number + QStringLiteral(" sec");
    }
    if (unit == 60) {
        return number + QStringLiteral(" min");
    }
    if (unit == 3600) {
        return number + QStringLiteral(" hr");
    }
    return number + (count == 1 ? QStringLiteral(" day") : QStringLiteral(" days"));
}

double SessionRow::secondsToNextAge(double seconds) {
    const double age = clampedAge(seconds);
    const double unit = ageUnit(age);
    const double next = (std::floor(age / unit) + 1) * unit;
    return std::max(next - age, 0.001);
}

qreal SessionRow::ageWidth(const QString& text) {
    const QFontMetricsF metrics(ageFont());
    const qreal cell = digitCell(metrics);
    qreal width = 0;
    forEachRun(text, [&](QStringView run, bool digits) {
        width += digits ? cell * static_cast<qreal>(run.size())
                        : metrics.horizontalAdvance(run.toString());
    });
    return width;
}

int SessionRow::rowHeight() {
    const int lines = lineHeightOf(projectFont()) + lineSpacing + lineHeightOf(statusFont());
    const int content =
        std::max({lines, static_cast<int>(PulseDot::frameSize), lineHeightOf(ageFont())});
    return content + 2 * paddingY;
}

void SessionRow::setSession(bridge::AgentSession session) {
    if (session == session_) {
        return;
    }
    session_ = std::move(session);
    age_ = ageText(elapsed(session_.updatedAt, now_()));
    if (isVisible()) {
        startTimers();
    }
    update();
}

QString SessionRow::shownProject() const {
    return QFontMetricsF(projectFont())
        .elidedText(agentLine(fromUtf8(session_.project)), Qt::ElideRight, textRect().width());
}

QString SessionRow::shownStatus() const {
    return QFontMetricsF(statusFont())
        .elidedText(agentLine(statusLine()), Qt::ElideRight, textRect().width());
}

std::optional<QColor> SessionRow::backgroundTint() const {
    if (session_.isUrgent()) {
        return Theme::danger();
    }
    return std::nullopt;
}

void SessionRow::setClocks(SteadyClock pulse, WallClock now) {
    pulseClock_ = std::move(pulse);
    now_ = std::move(now);
    age_ = ageText(elapsed(session_.updatedAt, now_()));
    if (isVisible()) {
        startTimers();
    }
    update();
}

void SessionRow::refreshAge() {
    const double seconds = elapsed(session_.updatedAt, now_());
    const QString text = ageText(seconds);
    if (text != age_) {
        const bool sameWidth = ageWidth(text) == ageWidth(age_);
        const QRect before = ageRect();
        age_ = text;
        if (sameWidth) {
            update(before);
        } else {
            // The age moved its left edge, and the text lines their elision with it.
            update();
        }
    }
    if (isVisible()) {
        scheduleAge(seconds);
    }
}

void SessionRow::scheduleAge(double seconds) {
    // A little past the change, so that the clock has surely reached it.
    const double wait = secondsToNextAge(seconds) * 1000 + 1;
    ageTimer_.start(static_cast<int>(std::clamp(std::ceil(wait), 1.0, 86400000.0)));
}

void SessionRow::startTimers() {
    if (dot(session_.phase).live) {
        if (!pulseTimer_.isActive()) {
            pulseTimer_.start();
        }
    } else {
        pulseTimer_.stop();
    }
    refreshAge();
}

QRect SessionRow::dotRect() const {
    const QPointF c(paddingX + PulseDot::frameSize / 2, height() / 2.0);
    return QRectF(c.x() - dotReach, c.y() - dotReach, 2 * dotReach, 2 * dotReach).toAlignedRect() &
           rect();
}

QRect SessionRow::ageRect() const {
    const qreal w = ageWidth(age_);
    const qreal h = QFontMetricsF(ageFont()).height();
    return QRectF(width() - paddingX - w, (height() - h) / 2, w, h)
               .toAlignedRect()
               .adjusted(-1, -1, 1, 1) &
           rect();
}

QRectF SessionRow::textRect() const {
    const qreal left = paddingX + PulseDot::frameSize + spacing;
    // The flexible space between the lines and the age counts as an item of the row: the
    // spacing stands on both of its sides.
    const qreal right = width() - paddingX - ageWidth(age_) - 2 * spacing;
    const qreal h = lineHeightOf(projectFont()) + lineSpacing + lineHeightOf(statusFont());
    return {left, (height() - h) / 2, std::max<qreal>(right - left, 0), h};
}

QSize SessionRow::sizeHint() const {
    const qreal text = std::max(
        QFontMetricsF(projectFont()).horizontalAdvance(agentLine(fromUtf8(session_.project))),
        QFontMetricsF(statusFont()).horizontalAdvance(agentLine(statusLine())));
    const qreal w =
        2 * paddingX + PulseDot::frameSize + spacing + text + 2 * spacing + ageWidth(age_);
    return {ceilInt(w), rowHeight()};
}

QPainterPath SessionRow::hitShape() const {
    return Theme::RoundedRect{QRectF(rect()), cornerRadius}.path();
}

void SessionRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    if (pressed()) {
        painter.setOpacity(PressStyle::pressedOpacity);
    }
    Theme::cardBackground(painter, QRectF(rect()), backgroundTint());

    const qreal cy = height() / 2.0;
    dot(session_.phase)
        .paint(painter,
               QRectF(paddingX, cy - PulseDot::frameSize / 2, PulseDot::frameSize,
                      PulseDot::frameSize),
               pulseClock_());

    const QRectF text = textRect();
    painter.setPen(primaryText());
    painter.setFont(projectFont());
    painter.drawText(QPointF(text.left(), text.top() + QFontMetricsF(projectFont()).ascent()),
                     shownProject());
    painter.setPen(Theme::textSecondary());
    painter.setFont(statusFont());
    const qreal statusTop = text.top() + lineHeightOf(projectFont()) + lineSpacing;
    painter.drawText(QPointF(text.left(), statusTop + QFontMetricsF(statusFont()).ascent()),
                     shownStatus());

    const QFontMetricsF ageMetrics(ageFont());
    painter.setPen(Theme::textTertiary());
    paintAge(painter,
             QPointF(width() - paddingX - ageWidth(age_),
                     cy - ageMetrics.height() / 2 + ageMetrics.ascent()),
             age_);
}

void SessionRow::showEvent(QShowEvent*) {
    startTimers();
}

void SessionRow::hideEvent(QHideEvent*) {
    pulseTimer_.stop();
    ageTimer_.stop();
}

void SessionRow::choose() {
    // A copy: a receiver may hand this row another session.
    const bridge::AgentSession chosen = session_;
    const QPointer<SessionRow> self(this);
    emit selected(chosen);
    if (self && select_) {
        select_(chosen);
    }
}

// ---- SettingsLink

SettingsLink::SettingsLink(std::function<void()> action, QWidget* parent)
    : CardButton(std::move(action), parent) {}

QFont SettingsLink::font() {
    return Theme::roundedFont(11.5, QFont::Medium);
}

QSize SettingsLink::sizeHint() const {
    const QFontMetricsF metrics(font());
    return {ceilInt(gearSize + gearGap + metrics.horizontalAdvance(title())),
            ceilInt(std::max(gearSize, metrics.height()))};
}

void SettingsLink::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    if (pressed()) {
        painter.setOpacity(PressStyle::pressedOpacity);
    }
    const qreal cy = height() / 2.0;
    painter.fillPath(gear(QRectF(0, cy - gearSize / 2, gearSize, gearSize)), Theme::accent());
    const QFontMetricsF metrics(font());
    painter.setFont(font());
    painter.setPen(Theme::accent());
    painter.drawText(QPointF(gearSize + gearGap, cy - metrics.height() / 2 + metrics.ascent()),
                     title());
}

// ---- SessionsCard

namespace {

QFont quietFont() {
    return Theme::roundedFont(12);
}
QFont hintFont() {
    return Theme::roundedFont(10.5);
}

} // namespace

SessionsCard::SessionsCard(std::vector<bridge::AgentSession> sessions,
                           std::function<void()> openSettings, Select select, QWidget* parent)
    : QWidget(parent), openSettings_(std::move(openSettings)), select_(std::move(select)) {
    setFocusPolicy(Qt::NoFocus);
    link_ = new SettingsLink([this] { settings(); }, this);
    setSessions(std::move(sessions));
}

QString SessionsCard::countText() const {
    return QString::number(sessions_.size()) + QStringLiteral(" watched");
}

void SessionsCard::setSessions(std::vector<bridge::AgentSession> sessions) {
    sessions_ = std::move(sessions);
    // Rows are reused in order; the ones left over go once the current event is over, because
    // the change may come from inside a click on one of them.
    while (rows_.size() > sessions_.size()) {
        SessionRow* row = rows_.back();
        rows_.pop_back();
        row->hide();
        row->deleteLater();
    }
    for (std::size_t i = 0; i < sessions_.size(); ++i) {
        if (i < rows_.size()) {
            rows_[i]->setSession(sessions_[i]);
            continue;
        }
        auto* row = new SessionRow(
            sessions_[i], [this](const bridge::AgentSession& s) { choose(s); }, this);
        row->setToolTip(rowToolTip());
        row->setClocks(pulseClock_, now_);
        row->show();
        rows_.push_back(row);
    }
    relayout();
    update();
}

void SessionsCard::setClocks(SteadyClock pulse, WallClock now) {
    pulseClock_ = std::move(pulse);
    now_ = std::move(now);
    for (SessionRow* row : rows_) {
        row->setClocks(pulseClock_, now_);
    }
    relayout();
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

void SessionsCard::relayout() {
    int y = padding;
    headerHeight_ = ceilInt(QFontMetricsF(HUDLabel::font()).height());
    y += headerHeight_;

    quietRect_ = {};
    if (showsQuietText()) {
        y += spacing;
        const int h = ceilInt(
            TextBlock(quietText(), quietFont(), contentWidth, std::numeric_limits<int>::max())
                .height());
        quietRect_ = QRect(padding, y, contentWidth, h);
        y += h;
    }

    const int rowHeight = SessionRow::rowHeight();
    for (SessionRow* row : rows_) {
        y += spacing;
        row->setGeometry(padding, y, contentWidth, rowHeight);
        y += rowHeight;
    }

    y += spacing;
    const QSize link = link_->sizeHint();
    const int hintHeight = showsHint() ? lineHeightOf(hintFont()) : 0;
    const int footer = std::max(link.height(), hintHeight);
    link_->setGeometry(padding + contentWidth - link.width(), y + (footer - link.height()) / 2,
                       link.width(), link.height());
    hintRect_ = {};
    if (showsHint()) {
        const int room = std::max(contentWidth - link.width() - 8, 0);
        const int w =
            std::min(ceilInt(QFontMetricsF(hintFont()).horizontalAdvance(hintText())), room);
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

void SessionsCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);

    const QRectF header(padding, padding, contentWidth, headerHeight_);
    const HUDLabel count{countText(), Theme::textTertiary()};
    const qreal countWidth = std::ceil(count.sizeHint().width());
    count.paint(painter,
                QRectF(header.right() - countWidth, header.top(), countWidth, header.height()));
    HUDLabel{title(), Theme::textTertiary()}.paint(
        painter, QRectF(header.left(), header.top(),
                        std::max<qreal>(header.width() - countWidth - 8, 0), header.height()));

    if (showsQuietText()) {
        TextBlock(quietText(), quietFont(), contentWidth, std::numeric_limits<int>::max())
            .paint(painter, quietRect_.topLeft(), Theme::textSecondary());
    }
    if (showsHint()) {
        const QFontMetricsF metrics(hintFont());
        painter.setFont(hintFont());
        painter.setPen(Theme::textTertiary());
        painter.drawText(QPointF(hintRect_.left(), hintRect_.top() + metrics.ascent()),
                         metrics.elidedText(hintText(), Qt::ElideRight, hintRect_.width()));
    }
}

} // namespace pelu::orb
