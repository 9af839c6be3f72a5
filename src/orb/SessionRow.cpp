#include "orb/SessionRow.h"

#include "bridge/Agent.h"
#include "bridge/Text.h"
#include "orb/CardFonts.h"
#include "orb/KeptValues.h"
#include "orb/PulseDot.h"

#include <QFontMetricsF>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <algorithm>
#include <array>
#include <cmath>
#include <tuple>

namespace pelu::orb {

namespace {

// How often the live dots of the rows repaint: a pulse about two seconds long looks as smooth at
// 20 frames a second, and a card of ten live rows repaints a third less often than at the
// dots' full rate.
constexpr int rowPulseRate = 20;
static_assert(rowPulseRate <= PulseDot::frameRate);

QString fromUtf8(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Agent text on a single line, cleaned of control and format characters.
QString agentLine(const QString& text) {
    return bridge::oneLine(bridge::cleanText(text));
}

// The fonts never change: made once, and kept to the end (a font must not be destroyed after
// the application).
const QFont& projectFont() {
    static const QFont* const font = new QFont(Theme::roundedFont(13, QFont::DemiBold));
    return *font;
}
const QFont& statusFont() {
    static const QFont* const font = new QFont(Theme::roundedFont(11));
    return *font;
}
TextFont ageFont() {
    return Theme::roundedText(10.5);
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

// `seconds` after `t`, or the end of time when that lies beyond it.
bridge::TimePoint later(bridge::TimePoint t, double seconds) {
    const auto step = std::chrono::duration_cast<bridge::Clock::duration>(bridge::Seconds(seconds));
    if (t > bridge::TimePoint::max() - step) {
        return bridge::TimePoint::max();
    }
    return t + step;
}

// A transparent picture of `size` logical pixels at `dpr`.
QImage clearImage(QSizeF size, qreal dpr) {
    QImage image((size * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::transparent);
    return image;
}

// The dot of `dot` at pulse strength `step` / pulseSteps with its frame at `frame`, on an image
// of `area` (its top-left corner at the origin). Drawn once and kept: the live dots repaint many
// times a second.
const QImage& dotImage(const PulseDot& dot, int step, const QRectF& frame, QSize area, qreal dpr) {
    using Key = std::tuple<QRgb, bool, int, qreal, qreal, int, int, qreal>;
    // A few hundred small images at most; a theme or scale change starts over.
    static KeptValues<Key, QImage> drawn(4 * (SessionRow::pulseSteps + 1) + 1);
    const Key key{dot.color.rgba(), dot.live,     step,          frame.x(),
                  frame.y(),        area.width(), area.height(), dpr};
    return drawn.get(key, [&] {
        QImage image = clearImage(QSizeF(area), dpr);
        QPainter painter(&image);
        // The clock time at which the pulse has this strength: p = (sin(3 t) + 1) / 2.
        const double p = static_cast<double>(step) / SessionRow::pulseSteps;
        dot.paint(painter, frame, std::asin(std::clamp(2 * p - 1, -1.0, 1.0)) / 3);
        painter.end();
        return image;
    });
}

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

// The age font and the advances of its digits, measured once and kept to the end.
struct AgeType {
    TextFont font;
    std::array<qreal, 10> digits{};
    // The cell every digit is drawn in: as wide as the widest.
    qreal cell = 0;
};

const AgeType& ageType() {
    static const AgeType* const type = [] {
        auto* measured = new AgeType{ageFont()};
        for (int d = 0; d < 10; ++d) {
            measured->digits[static_cast<std::size_t>(d)] =
                measured->font.advance(QString(QLatin1Char(static_cast<char>('0' + d))));
            measured->cell =
                std::max(measured->cell, measured->digits[static_cast<std::size_t>(d)]);
        }
        return measured;
    }();
    return *type;
}

qreal digitAdvance(QChar digit) {
    const AgeType& type = ageType();
    if (digit >= QLatin1Char('0') && digit <= QLatin1Char('9')) {
        return type.digits[static_cast<std::size_t>(digit.unicode() - u'0')];
    }
    return type.font.advance(QString(digit));
}

// The advance of a run of the age text that is no number: only a few ever show (" sec",
// " min", " hr", " day", " days"), each measured once.
qreal wordAdvance(const QString& word) {
    static KeptValues<QString, qreal> measured(64);
    return measured.get(word, [&] { return ageType().font.advance(word); });
}

// The background of a row of `size` with `tint`: the same for every such row, so drawn once and
// kept for the few sizes and tints in use.
const QImage& rowBackground(QSize size, qreal dpr, std::optional<QColor> tint) {
    using Key = std::tuple<int, int, qreal, bool, QRgb>;
    static KeptValues<Key, QImage> drawn(16);
    const Key key{size.width(), size.height(), dpr, tint.has_value(), tint ? tint->rgba() : 0};
    return drawn.get(key, [&] {
        QImage image = clearImage(QSizeF(size), dpr);
        QPainter painter(&image);
        Theme::cardBackground(painter, QRectF(QPointF(0, 0), QSizeF(size)), tint);
        painter.end();
        return image;
    });
}

void paintAge(QPainter& painter, QPointF baselineLeft, const QString& text) {
    const AgeType& type = ageType();
    qreal x = baselineLeft.x();
    forEachRun(text, [&](QStringView run, bool digits) {
        if (digits) {
            for (QChar digit : run) {
                const qreal advance = digitAdvance(digit);
                type.font.draw(painter, QPointF(x + (type.cell - advance) / 2, baselineLeft.y()),
                               QString(digit));
                x += type.cell;
            }
        } else {
            const QString part = run.toString();
            type.font.draw(painter, QPointF(x, baselineLeft.y()), part);
            x += wordAdvance(part);
        }
    });
}

// The age `text` in `color` over nothing, on an image the size of `area` with the text's
// baseline starting at `baselineLeft` (both in the row's coordinates). Every row that shows the
// same age at the same place draws the same picture: drawn once and kept for the ages in use.
const QImage& agePicture(const QString& text, const QRect& area, QPointF baselineLeft,
                         const QColor& color, qreal dpr) {
    using Key = std::tuple<QString, int, int, qreal, qreal, QRgb, qreal>;
    // A few hundred small images at most: the ages of a day's sessions.
    static KeptValues<Key, QImage> drawn(512);
    const QPointF offset = baselineLeft - QPointF(area.topLeft());
    const Key key{text, area.width(), area.height(), offset.x(), offset.y(), color.rgba(), dpr};
    return drawn.get(key, [&] {
        QImage image = clearImage(QSizeF(area.size()), dpr);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::TextAntialiasing);
        painter.setPen(color);
        paintAge(painter, offset, text);
        painter.end();
        return image;
    });
}

} // namespace

int SessionRow::pulseStep(double t) {
    return static_cast<int>(std::lround(PulseDot::pulse(t, true) * pulseSteps));
}

int SessionRow::pulseInterval() {
    return static_cast<int>(std::ceil(1000.0 / rowPulseRate));
}

// The row's status dot, in a square of its own over the row. Clicks go through to the row.
class SessionDot : public QWidget {
public:
    explicit SessionDot(SessionRow* row) : QWidget(row), row_(row) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
    }

    // Whether the square draws all of its pixels (what lies under the dot included): the
    // window then repaints the square alone.
    void setOnSurface(bool onSurface) {
        if (testAttribute(Qt::WA_OpaquePaintEvent) != onSurface) {
            setAttribute(Qt::WA_OpaquePaintEvent, onSurface);
        }
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const bool drawsAll = testAttribute(Qt::WA_OpaquePaintEvent);
        if (drawsAll && !row_->dotOnSurface()) {
            // The card began to be drawn through an effect since the last pulse: what lies
            // under the square is the window's to draw again.
            setOnSurface(false);
            row_->update(geometry());
        }
        row_->paintDot(painter, drawsAll && row_->dotOnSurface());
    }

private:
    SessionRow* row_;
};

SessionRow::SessionRow(bridge::AgentSession session, Select select, QWidget* parent)
    : CardButton([this] { choose(); }, parent), session_(std::move(session)),
      select_(std::move(select)), dot_(new SessionDot(this)) {
    pulseTimer_.setInterval(pulseInterval());
    connect(&pulseTimer_, &QTimer::timeout, this, &SessionRow::repaintDot);
    ageTimer_.setSingleShot(true);
    connect(&ageTimer_, &QTimer::timeout, this, &SessionRow::refreshAge);
    live_ = dot(session_.phase).live;
    const bridge::TimePoint now = now_();
    setAge(elapsed(session_.updatedAt, now), now);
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
    const qreal cell = ageType().cell;
    qreal width = 0;
    forEachRun(text, [&](QStringView run, bool digits) {
        width += digits ? cell * static_cast<qreal>(run.size()) : wordAdvance(run.toString());
    });
    return width;
}

int SessionRow::rowHeight() {
    // The fonts never change: measured once.
    static const int height = [] {
        const int lines = lineHeightOf(projectFont()) + lineSpacing + lineHeightOf(statusFont());
        const int content =
            std::max({lines, static_cast<int>(PulseDot::frameSize), lineHeightOf(ageFont())});
        return content + 2 * paddingY;
    }();
    return height;
}

void SessionRow::setSession(bridge::AgentSession session) {
    if (session == session_) {
        return;
    }
    const bool sameLook =
        session.project == session_.project && session.isUrgent() == session_.isUrgent() &&
        dot(session.phase) == dot(session_.phase) && statusLine(session) == statusLine(session_);
    session_ = std::move(session);
    live_ = dot(session_.phase).live;
    const QString before = age_;
    const qreal beforeWidth = ageWidth_;
    const QRect beforeRect = ageRect();
    const bridge::TimePoint now = now_();
    setAge(elapsed(session_.updatedAt, now), now);
    if (isVisible() && !sharedClock_) {
        startTimers();
    }
    if (!sameLook || ageWidth_ != beforeWidth) {
        forgetDrawing();
        update();
    } else if (age_ != before) {
        update(beforeRect);
    }
}

void SessionRow::elideLines() const {
    if (shownLines_) {
        return;
    }
    const qreal width = textRect().width();
    // The project's line stays as it was while its text and width do.
    if (elidedProject_.project != session_.project || elidedProject_.width != width) {
        elidedProject_ = {
            session_.project, width,
            QFontMetricsF(projectFont())
                .elidedText(agentLine(fromUtf8(session_.project)), Qt::ElideRight, width)};
    }
    shownLines_.emplace(
        elidedProject_.shown,
        QFontMetricsF(statusFont()).elidedText(agentLine(statusLine()), Qt::ElideRight, width));
}

void SessionRow::forgetDrawing() {
    shownLines_.reset();
    drawn_ = QImage();
    ++linesDrawn_;
}

const QImage& SessionRow::drawnLines() const {
    const qreal dpr = devicePixelRatioF();
    const QSize pixels = (QSizeF(size()) * dpr).toSize();
    if (!drawn_.isNull() && drawn_.size() == pixels && drawn_.devicePixelRatio() == dpr) {
        return drawn_;
    }
    // The lines over a copy of the background.
    drawn_ = rowBackground(size(), dpr, backgroundTint()).copy();
    QPainter painter(&drawn_);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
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
    return drawn_;
}

QString SessionRow::shownProject() const {
    elideLines();
    return shownLines_->first;
}

QString SessionRow::shownStatus() const {
    elideLines();
    return shownLines_->second;
}

std::optional<QColor> SessionRow::backgroundTint() const {
    if (session_.isUrgent()) {
        return Theme::danger();
    }
    return std::nullopt;
}

void SessionRow::setClocks(bridge::SteadyClock pulse, bridge::WallClock now) {
    pulseClock_ = std::move(pulse);
    now_ = std::move(now);
    const bridge::TimePoint at = now_();
    setAge(elapsed(session_.updatedAt, at), at);
    forgetDrawing();
    if (isVisible() && !sharedClock_) {
        startTimers();
    }
    update();
}

void SessionRow::setSharedClock(bool shared) {
    sharedClock_ = shared;
    if (shared) {
        pulseTimer_.stop();
        ageTimer_.stop();
    } else if (isVisible()) {
        startTimers();
    }
}

void SessionRow::setAge(double seconds, bridge::TimePoint now) {
    QString text = ageText(seconds);
    if (text != age_) {
        age_ = std::move(text);
        ageWidth_ = ageWidth(age_);
    }
    ageDue_ = later(now, secondsToNextAge(seconds));
}

void SessionRow::refreshAge() {
    const bridge::TimePoint now = now_();
    const double seconds = elapsed(session_.updatedAt, now);
    const QString before = age_;
    const qreal beforeWidth = ageWidth_;
    const QRect beforeRect = ageRect();
    setAge(seconds, now);
    if (age_ != before) {
        if (ageWidth_ == beforeWidth) {
            update(beforeRect);
        } else {
            // The age moved its left edge, and the text lines their elision with it.
            forgetDrawing();
            update();
        }
    }
    if (isVisible() && !sharedClock_) {
        scheduleAge(seconds);
    }
}

void SessionRow::scheduleAge(double seconds) {
    // A little past the change, so that the clock has surely reached it.
    const double wait = secondsToNextAge(seconds) * 1000 + 1;
    ageTimer_.start(static_cast<int>(std::clamp(std::ceil(wait), 1.0, 86400000.0)));
}

void SessionRow::startTimers() {
    if (live_) {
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
    const qreal w = ageWidth_;
    // The same font all along: measured once.
    static const qreal h = ageFont().height();
    return QRectF(width() - paddingX - w, (height() - h) / 2, w, h)
               .toAlignedRect()
               .adjusted(-1, -1, 1, 1) &
           rect();
}

QRectF SessionRow::textRect() const {
    const qreal left = paddingX + PulseDot::frameSize + spacing;
    // The flexible space between the lines and the age counts as an item of the row: the
    // spacing stands on both of its sides.
    const qreal right = width() - paddingX - ageWidth_ - 2 * spacing;
    const qreal h = lineHeightOf(projectFont()) + lineSpacing + lineHeightOf(statusFont());
    return {left, (height() - h) / 2, std::max<qreal>(right - left, 0), h};
}

QSize SessionRow::sizeHint() const {
    const qreal text = std::max(
        QFontMetricsF(projectFont()).horizontalAdvance(agentLine(fromUtf8(session_.project))),
        QFontMetricsF(statusFont()).horizontalAdvance(agentLine(statusLine())));
    const qreal w = 2 * paddingX + PulseDot::frameSize + spacing + text + 2 * spacing + ageWidth_;
    return {ceilInt(w), rowHeight()};
}

QPainterPath SessionRow::hitShape() const {
    return Theme::RoundedRect{QRectF(rect()), cornerRadius}.path();
}

void SessionRow::paintEvent(QPaintEvent* event) {
    // Most repaints are the dot's or the age's square alone, or the row moved: the background
    // and the lines come from the last drawing, and only the parts that reach into the repainted
    // area are drawn anew.
    const QRect dirty = event->rect();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    if (pressed()) {
        painter.setOpacity(PressStyle::pressedOpacity);
    }
    const QImage& lines = drawnLines();
    const QRect part = dirty & rect();
    const qreal dpr = lines.devicePixelRatio();
    painter.drawImage(
        QRectF(part), lines,
        QRectF(part.x() * dpr, part.y() * dpr, part.width() * dpr, part.height() * dpr));

    // The dot draws itself, over this.
    const QRect age = ageRect();
    if (dirty.intersects(age)) {
        const TextFont& font = ageType().font;
        const QPointF baselineLeft(width() - paddingX - ageWidth_,
                                   height() / 2.0 - font.height() / 2 + font.ascent());
        painter.drawImage(age.topLeft(), agePicture(age_, age, baselineLeft, Theme::textTertiary(),
                                                    devicePixelRatioF()));
    }
}

void SessionRow::paintDot(QPainter& painter, bool onSurface) const {
    const QRect area = dot_->geometry();
    const PulseDot shown = dot(session_.phase);
    const int step = shown.live ? pulseStep(pulseClock_()) : 0;
    const QRectF frame(paddingX - area.x(), height() / 2.0 - PulseDot::frameSize / 2 - area.y(),
                       PulseDot::frameSize, PulseDot::frameSize);
    const QImage& drawn = dotImage(shown, step, frame, area.size(), dot_->devicePixelRatioF());
    if (onSurface) {
        painter.drawImage(QPoint(0, 0), dotBackdrop());
    }
    if (pressed()) {
        painter.setOpacity(PressStyle::pressedOpacity);
    }
    painter.drawImage(QPoint(0, 0), drawn);
}

const QImage& SessionRow::dotBackdrop() const {
    const QRect area = dot_->geometry();
    const qreal dpr = dot_->devicePixelRatioF();
    const BackdropKey key{dot_->mapTo(surfaceCard_, QPoint(0, 0)), surfaceCard_->size(), dpr,
                          pressed(), linesDrawn_};
    const auto found = std::find_if(backdrops_.begin(), backdrops_.end(),
                                    [&key](const auto& kept) { return kept.first == key; });
    if (found != backdrops_.end()) {
        return found->second;
    }
    // Backdrops of the row's look before are of no more use.
    std::erase_if(backdrops_, [&key](const auto& kept) {
        return kept.first.card != key.card || kept.first.dpr != key.dpr ||
               kept.first.lines != key.lines;
    });
    if (backdrops_.size() >= backdropsKept) {
        backdrops_.erase(backdrops_.begin());
    }
    QImage& backdrop = backdrops_.emplace_back(key, clearImage(QSizeF(area.size()), dpr)).second;
    {
        const QImage& lines = drawnLines();
        // The layers as the window draws them: the card's surface, then the row's background.
        QPainter painter(&backdrop);
        painter.translate(-key.place);
        Theme::hudCard(painter, QRectF(QPointF(0, 0), QSizeF(key.card)), surfaceTint_);
        painter.resetTransform();
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::TextAntialiasing);
        if (key.pressed) {
            painter.setOpacity(PressStyle::pressedOpacity);
        }
        const qreal linesDpr = lines.devicePixelRatio();
        painter.drawImage(QRectF(QPointF(0, 0), QSizeF(area.size())), lines,
                          QRectF(area.x() * linesDpr, area.y() * linesDpr, area.width() * linesDpr,
                                 area.height() * linesDpr));
    }
    return backdrop;
}

void SessionRow::setCardSurface(QWidget* card, std::optional<QColor> tint) {
    surfaceCard_ = card;
    surfaceTint_ = tint;
    backdrops_.clear();
    dot_->setOnSurface(dotOnSurface());
    dot_->update();
}

bool SessionRow::dotOnSurface() const {
    if (!surfaceCard_) {
        return false;
    }
    // An effect draws the card and what it holds into a picture of its own: the square must
    // leave the surface to the window then.
    for (const QWidget* w = this; w; w = w->parentWidget()) {
        if (w->graphicsEffect()) {
            return false;
        }
        if (w == surfaceCard_) {
            return true;
        }
    }
    return false;
}

void SessionRow::repaintDot() {
    dot_->setOnSurface(dotOnSurface());
    dot_->update();
}

void SessionRow::resizeEvent(QResizeEvent*) {
    forgetDrawing();
    dot_->setGeometry(dotRect());
}

void SessionRow::showEvent(QShowEvent*) {
    if (!sharedClock_) {
        startTimers();
    }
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

} // namespace pelu::orb
