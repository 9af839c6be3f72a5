#include "orb/CardBlocks.h"

#include "orb/TextBlock.h"
#include "orb/Theme.h"

#include <QDir>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextDocument>
#include <QTextEdit>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

namespace pelu::orb {

namespace {

QColor white(qreal opacity) {
    return QColor::fromRgbF(1, 1, 1, static_cast<float>(opacity));
}

QColor withOpacity(QColor color, qreal opacity) {
    color.setAlphaF(static_cast<float>(color.alphaF() * opacity));
    return color;
}

constexpr int unlimitedLines = std::numeric_limits<int>::max();

} // namespace

// ---- scrolling

void styleThinScrollBar(QScrollBar* bar) {
    bar->setStyleSheet(QStringLiteral(
        "QScrollBar:vertical { width: 6px; background: transparent; margin: 0; }"
        "QScrollBar::handle:vertical { background: rgba(255, 255, 255, 90); border-radius: 3px;"
        " min-height: 18px; }"
        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
        "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }"));
}

CardScrollArea::CardScrollArea(QWidget* content, QWidget* parent) : QScrollArea(parent) {
    static_assert(barWidth == 6, "the width in styleThinScrollBar");
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::NoFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::transparent);
    palette.setColor(QPalette::Base, Qt::transparent);
    setPalette(palette);
    viewport()->setPalette(palette);
    styleThinScrollBar(verticalScrollBar());
    // The content is laid out by its card, at the size the card gives it.
    setWidgetResizable(false);
    setWidget(content);
    // Nothing of the area paints: the card's surface shows through (setWidget turned the
    // content's background on).
    content->setAutoFillBackground(false);
    for (QWidget* clear : {static_cast<QWidget*>(this), viewport(), content}) {
        clear->setAttribute(Qt::WA_NoSystemBackground);
    }
}

// ---- text

int ceilInt(qreal value) {
    return static_cast<int>(std::ceil(value));
}

int lineHeightOf(const TextFont& font) {
    return ceilInt(font.lineSpacing());
}

void ClickGuard::appeared() {
    appearedAt_ = clock_();
}

bool ClickGuard::allows() const {
    if (entering_ || !appearedAt_) {
        return false;
    }
    return clock_() - *appearedAt_ >= settleSeconds;
}

TextFont monoText(qreal pixelSize, QFont::Weight weight) {
    QFont font{QStringLiteral("DejaVu Sans Mono")};
    font.setStyleHint(QFont::TypeWriter);
    font.setFixedPitch(true);
    font.setWeight(weight);
    return TextFont(font, pixelSize);
}

QFont monoFont(int pixelSize, QFont::Weight weight) {
    return monoText(pixelSize, weight).loaded();
}

// ---- CardText

CardText::CardText(QString text, TextFont font, QColor color, int maxLines, QWidget* parent)
    : QWidget(parent), text_(std::move(text)), font_(std::move(font)), color_(color),
      maxLines_(std::max(1, maxLines)) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

std::vector<QString> CardText::shownLines() const {
    return TextBlock(text_, font_, width(), maxLines_).lines();
}

int CardText::naturalWidth() const {
    return ceilInt(font_.advance(oneLine(text_)));
}

int CardText::heightForWidth(int width) const {
    return ceilInt(TextBlock(text_, font_, std::max(width, 1), maxLines_).height());
}

QSize CardText::sizeHint() const {
    const int w = width() > 0 ? width() : naturalWidth();
    return {w, heightForWidth(w)};
}

void CardText::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    TextBlock(text_, font_, std::max(width(), 1), maxLines_).paint(painter, QPointF(0, 0), color_);
}

// ---- button looks

void PressStyle::apply(QPainter& painter, const QRectF& rect, bool pressed) {
    if (!pressed) {
        return;
    }
    painter.setOpacity(painter.opacity() * pressedOpacity);
    const QPointF c = rect.center();
    painter.translate(c);
    painter.scale(pressedScale, pressedScale);
    painter.translate(-c);
}

QFont HUDButtonStyle::font() {
    return Theme::roundedFont(13, QFont::Bold);
}

QMarginsF HUDButtonStyle::glowMargins() const {
    // The accent glow: blur 6, two points down.
    return prominent ? QMarginsF(6, 4, 6, 8) : QMarginsF();
}

void HUDButtonStyle::paint(QPainter& painter, const QRectF& capsule, const QString& label,
                           bool pressed) const {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (pressed) {
        painter.setOpacity(painter.opacity() * pressedOpacity);
        const QPointF c = capsule.center();
        painter.translate(c);
        painter.scale(pressedScale, pressedScale);
        painter.translate(-c);
    }
    const auto capsuleOf = [](const QRectF& r) {
        return Theme::RoundedRect{r, r.height() / 2}.path();
    };
    if (prominent) {
        // A soft glow: rings of falling opacity around the capsule, moved two points down.
        const QRectF glow = capsule.translated(0, 2);
        constexpr int rings = 6;
        for (int i = rings; i >= 1; --i) {
            const qreal spread = i;
            const qreal weight = (1.0 - static_cast<qreal>(i) / (rings + 1)) / rings * 2;
            painter.fillPath(capsuleOf(glow.adjusted(-spread, -spread, spread, spread)),
                             withOpacity(Theme::accent(), 0.25 * weight));
        }
        painter.fillPath(capsuleOf(capsule), Theme::brandGradient(capsule));
    } else {
        painter.fillPath(capsuleOf(capsule), white(0.07));
        painter.strokePath(capsuleOf(capsule.adjusted(0.5, 0.5, -0.5, -0.5)), QPen(white(0.18), 1));
    }
    painter.setFont(font());
    painter.setPen(prominent ? Theme::background() : white(0.85));
    painter.drawText(capsule, Qt::AlignCenter | Qt::TextSingleLine, label);
    painter.restore();
}

// ---- CardButton

CardButton::CardButton(std::function<void()> action, QWidget* parent)
    : QWidget(parent), action_(std::move(action)) {
    setFocusPolicy(Qt::NoFocus);
}

QPainterPath CardButton::hitShape() const {
    QPainterPath path;
    path.addRect(QRectF(rect()));
    return path;
}

void CardButton::setPressed(bool pressed) {
    if (pressed != pressed_) {
        pressed_ = pressed;
        update();
    }
}

void CardButton::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !hitShape().contains(event->position())) {
        event->ignore();
        return;
    }
    setPressed(true);
    event->accept();
}

void CardButton::mouseMoveEvent(QMouseEvent* event) {
    if (event->buttons() & Qt::LeftButton) {
        // Held down: the press shows while the pointer stays on the button.
        if (pressed_ || hitShape().contains(event->position())) {
            setPressed(hitShape().contains(event->position()));
        }
    }
    event->accept();
}

void CardButton::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    const bool click = pressed_ && hitShape().contains(event->position());
    setPressed(false);
    event->accept();
    // Last: the action may end the card, and this button with it.
    if (click && action_) {
        action_();
    }
}

void CardButton::mouseDoubleClickEvent(QMouseEvent* event) {
    // The second click of a double-click: swallowed, so the release that follows does nothing.
    setPressed(false);
    event->accept();
}

// ---- CardHeader

namespace {

// How far the live halo reaches from the dot's centre at its largest.
constexpr qreal haloReach = PulseDot::dotSize / 2 * 2.2;

} // namespace

CardHeader::CardHeader(QString title, QColor color, int waiting, QWidget* parent)
    : QWidget(parent), title_(std::move(title)), color_(color), waiting_(waiting) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    static_assert(PulseDot::frameSize / 2 + haloOverhang >= haloReach);
    timer_.setInterval(static_cast<int>(std::ceil(1000.0 / PulseDot::frameRate)));
    connect(&timer_, &QTimer::timeout, this, [this] { update(dotRect()); });
}

int CardHeader::lineHeight() {
    return std::max(static_cast<int>(PulseDot::frameSize), lineHeightOf(HUDLabel::font()));
}

void CardHeader::setWaiting(int waiting) {
    if (waiting == waiting_)
        return;
    waiting_ = waiting;
    update();
}

QString CardHeader::queuedText() const {
    if (waiting_ < 1) {
        return {};
    }
    return QStringLiteral("+") + QString::number(waiting_) + QStringLiteral(" queued");
}

QRect CardHeader::dotRect() const {
    const QPointF c(haloOverhang + PulseDot::frameSize / 2, height() / 2.0);
    const qreal r = haloReach + 1;
    return QRectF(c.x() - r, c.y() - r, 2 * r, 2 * r).toAlignedRect() & rect();
}

QSize CardHeader::sizeHint() const {
    const qreal w = PulseDot::frameSize + 7 + HUDLabel{title_, color_}.sizeHint().width() + 7 +
                    HUDLabel{queuedText(), Theme::textTertiary()}.sizeHint().width();
    return {ceilInt(w) + 2 * haloOverhang, lineHeight() + 2 * haloOverhang};
}

void CardHeader::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRectF line =
        QRectF(rect()).adjusted(haloOverhang, haloOverhang, -haloOverhang, -haloOverhang);
    const QRectF dot(line.left(), line.center().y() - PulseDot::frameSize / 2, PulseDot::frameSize,
                     PulseDot::frameSize);
    PulseDot{color_, true}.paint(painter, dot, clock_());

    qreal titleRight = line.right();
    if (const QString queued = queuedText(); !queued.isEmpty()) {
        const HUDLabel label{queued, Theme::textTertiary()};
        const qreal w = std::ceil(label.sizeHint().width());
        label.paint(painter, QRectF(line.right() - w, line.top(), w, line.height()));
        titleRight = line.right() - w - 7;
    }
    const qreal titleLeft = dot.right() + 7;
    HUDLabel{title_, color_}.paint(
        painter,
        QRectF(titleLeft, line.top(), std::max<qreal>(titleRight - titleLeft, 0), line.height()));
}

void CardHeader::showEvent(QShowEvent*) {
    timer_.start();
}

void CardHeader::hideEvent(QHideEvent*) {
    timer_.stop();
}

// ---- ToolChip

namespace {

TextFont chipFont() {
    return monoText(10.5, QFont::Bold);
}
constexpr qreal chipPadX = 7;
constexpr qreal chipPadY = 2;

} // namespace

ToolChip::ToolChip(QString name, QWidget* parent) : QWidget(parent), name_(std::move(name)) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

QString ToolChip::shownName() const {
    const qreal room = std::max<qreal>(width() - 2 * chipPadX, 0);
    return chipFont().elidedText(oneLine(name_), Qt::ElideRight, room);
}

QSize ToolChip::sizeHint() const {
    const TextFont font = chipFont();
    return {ceilInt(font.advance(oneLine(name_)) + 2 * chipPadX),
            ceilInt(font.height() + 2 * chipPadY)};
}

void ToolChip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF r(rect());
    const auto capsule = [](const QRectF& box) {
        return Theme::RoundedRect{box, box.height() / 2}.path();
    };
    painter.fillPath(capsule(r), withOpacity(Theme::accent(), 0.14));
    painter.strokePath(capsule(r.adjusted(0.4, 0.4, -0.4, -0.4)),
                       QPen(withOpacity(Theme::accent(), 0.35), 0.8));
    painter.setPen(Theme::accent());
    chipFont().draw(painter, r.adjusted(chipPadX, 0, -chipPadX, 0),
                    Qt::AlignCenter | Qt::TextSingleLine, shownName());
}

// ---- CommandBox

namespace {

constexpr int prefixGap = 7;

QFont codeFont() {
    return monoFont(12);
}

QFont prefixFont() {
    return monoFont(12, QFont::Bold);
}

QTextOption codeWrapping() {
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    return option;
}

} // namespace

QString CommandBox::abbreviatingHome(const QString& path) {
    const QString home = QDir::homePath();
    if (home.isEmpty() || home == QLatin1String("/")) {
        return path;
    }
    if (path == home) {
        return QStringLiteral("~");
    }
    if (path.startsWith(home + QLatin1Char('/'))) {
        return QLatin1Char('~') + path.mid(home.size());
    }
    return path;
}

QString CommandBox::codeText(const bridge::ToolCall& tool) {
    if (tool.shell) {
        return cleanText(tool.summary);
    }
    if (tool.path) {
        return cleanText(abbreviatingHome(QString::fromStdString(*tool.path)));
    }
    return cleanText(tool.summary);
}

QString CommandBox::prefix(const bridge::ToolCall& tool) {
    return tool.shell ? QStringLiteral("$") : QStringLiteral("\u203A");
}

CommandBox::CommandBox(const bridge::ToolCall& tool, QWidget* parent)
    : QWidget(parent), text_(codeText(tool)), prefix_(prefix(tool)), view_(new QTextEdit(this)) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);

    view_->setFrameShape(QFrame::NoFrame);
    view_->setReadOnly(true);
    view_->setUndoRedoEnabled(false);
    view_->setAcceptRichText(false);
    view_->setFocusPolicy(Qt::NoFocus);
    view_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    view_->setLineWrapMode(QTextEdit::WidgetWidth);
    view_->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    view_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    view_->viewport()->setAutoFillBackground(false);
    view_->setAutoFillBackground(false);
    view_->setFont(codeFont());
    view_->document()->setDocumentMargin(0);
    QPalette palette = view_->palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::Text, white(0.92));
    palette.setColor(QPalette::Highlight, withOpacity(Theme::accent(), 0.35));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    view_->setPalette(palette);
    styleThinScrollBar(view_->verticalScrollBar());
    // Plain text only: nothing in it is read as markup.
    view_->setPlainText(text_);
}

int CommandBox::prefixWidth() const {
    return ceilInt(QFontMetricsF(prefixFont()).horizontalAdvance(prefix_));
}

int CommandBox::textHeight(int areaWidth) const {
    areaWidth = std::max(areaWidth, 1);
    if (measured_.first == areaWidth) {
        return measured_.second;
    }
    QTextDocument measure;
    measure.setDocumentMargin(0);
    measure.setDefaultFont(codeFont());
    measure.setDefaultTextOption(codeWrapping());
    measure.setPlainText(text_);
    measure.setTextWidth(areaWidth);
    measured_ = {areaWidth, ceilInt(measure.size().height())};
    return measured_.second;
}

int CommandBox::heightForWidth(int width) const {
    const int area = width - 2 * padding - prefixWidth() - prefixGap;
    return std::min(textHeight(area), maxTextHeight) + 2 * padding;
}

QSize CommandBox::sizeHint() const {
    const int w = width() > 0 ? width() : Theme::HudCard::contentWidth;
    return {w, heightForWidth(w)};
}

void CommandBox::resizeEvent(QResizeEvent*) {
    const int left = padding + prefixWidth() + prefixGap;
    view_->setGeometry(left, padding, std::max(width() - left - padding, 1),
                       std::max(height() - 2 * padding, 1));
}

void CommandBox::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF r(rect());
    painter.fillPath(Theme::RoundedRect{r, 10}.path(), QColor::fromRgbF(0, 0, 0, 0.3f));
    painter.strokePath(Theme::RoundedRect{r, 10}.inset(0.5).path(), QPen(Theme::hairline(), 1));
    painter.setFont(prefixFont());
    painter.setPen(Theme::accent());
    painter.drawText(QRectF(padding, padding, prefixWidth() + 1, lineHeightOf(codeFont())),
                     Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, prefix_);
}

// ---- ChoiceRow

namespace {

constexpr int rowPadX = 10;
constexpr int rowPadY = 8;
constexpr int badgeSize = 18;
constexpr int rowGap = 9;

TextFont badgeFont() {
    return Theme::roundedText(10.5, QFont::Bold);
}

TextFont choiceFont() {
    return Theme::roundedText(12.5, QFont::DemiBold);
}

int choiceTitleWidth(int width) {
    return std::max(width - rowPadX - badgeSize - rowGap - rowPadX, 1);
}

} // namespace

ChoiceRow::ChoiceRow(int number, QString title, bool prominent, std::function<void()> action,
                     QWidget* parent)
    : CardButton(std::move(action), parent), number_(number), title_(std::move(title)),
      prominent_(prominent) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

std::vector<QString> ChoiceRow::shownTitle() const {
    return TextBlock(title_, choiceFont(), choiceTitleWidth(width()), maxTitleLines).lines();
}

int ChoiceRow::heightForWidth(int width) const {
    const qreal text =
        TextBlock(title_, choiceFont(), choiceTitleWidth(width), maxTitleLines).height();
    return std::max(badgeSize, ceilInt(text)) + 2 * rowPadY;
}

QSize ChoiceRow::sizeHint() const {
    const int w = width() > 0 ? width() : Theme::HudCard::contentWidth;
    return {w, heightForWidth(w)};
}

QPainterPath ChoiceRow::hitShape() const {
    return Theme::RoundedRect{QRectF(rect()), 10}.path();
}

void ChoiceRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF r(rect());
    PressStyle::apply(painter, r, pressed());
    const QPainterPath shape = Theme::RoundedRect{r, 10}.path();
    if (prominent_) {
        painter.fillPath(shape, Theme::brandGradient(r));
    } else {
        painter.fillPath(shape, Theme::cardFill());
    }
    const QColor foreground = prominent_ ? Theme::background() : white(0.9);

    const QRectF badge(rowPadX, (r.height() - badgeSize) / 2, badgeSize, badgeSize);
    painter.setPen(Qt::NoPen);
    painter.setBrush(prominent_ ? withOpacity(Theme::background(), 0.25) : Theme::cardFill());
    painter.drawEllipse(badge);
    painter.setPen(foreground);
    badgeFont().draw(painter, badge, Qt::AlignCenter | Qt::TextSingleLine,
                     QString::number(number_));

    const TextBlock title(title_, choiceFont(), choiceTitleWidth(width()), maxTitleLines);
    title.paint(painter, QPointF(badge.right() + rowGap, (r.height() - title.height()) / 2),
                foreground);
}

// ---- OptionRow

namespace {

constexpr int markSize = 14;
constexpr int markTop = 1;
constexpr int optionStackGap = 2;

TextFont optionFont() {
    return Theme::roundedText(12.5, QFont::DemiBold);
}

QFont descriptionFont() {
    return Theme::roundedFont(11);
}

int optionTextWidth(int width) {
    return std::max(width - rowPadX - markSize - rowGap - rowPadX, 1);
}

void paintMark(QPainter& painter, const QRectF& box, OptionRow::Mark mark, const QColor& color) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF outline = box.adjusted(1.25, 1.25, -1.25, -1.25);
    const QPen pen(color, 1.3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    switch (mark) {
    case OptionRow::Mark::circle:
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(outline);
        break;
    case OptionRow::Mark::filledCircle:
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(outline);
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawEllipse(box.center(), box.width() * 0.24, box.height() * 0.24);
        break;
    case OptionRow::Mark::square:
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(Theme::RoundedRect{outline, 3}.path());
        break;
    case OptionRow::Mark::checkedSquare: {
        painter.fillPath(Theme::RoundedRect{box.adjusted(0.5, 0.5, -0.5, -0.5), 3.5}.path(), color);
        QPainterPath tick;
        tick.moveTo(box.left() + box.width() * 0.27, box.top() + box.height() * 0.52);
        tick.lineTo(box.left() + box.width() * 0.44, box.top() + box.height() * 0.69);
        tick.lineTo(box.left() + box.width() * 0.74, box.top() + box.height() * 0.33);
        painter.strokePath(
            tick, QPen(Theme::background(), 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        break;
    }
    }
    painter.restore();
}

} // namespace

OptionRow::OptionRow(int number, bridge::ClaudeQuestion::Option option, bool selected, bool multi,
                     std::function<void()> action, QWidget* parent)
    : CardButton(std::move(action), parent), number_(number), option_(std::move(option)),
      selected_(selected), multi_(multi) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

OptionRow::Mark OptionRow::mark(bool multi, bool selected) {
    if (multi) {
        return selected ? Mark::checkedSquare : Mark::square;
    }
    return selected ? Mark::filledCircle : Mark::circle;
}

void OptionRow::setSelected(bool selected) {
    if (selected != selected_) {
        selected_ = selected;
        update();
    }
}

bool OptionRow::showsDescription() const {
    return option_.description && !option_.description->empty();
}

int OptionRow::heightForWidth(int width) const {
    const int textWidth = optionTextWidth(width);
    qreal text =
        TextBlock(cleanText(option_.label), optionFont(), textWidth, unlimitedLines).height();
    if (showsDescription()) {
        text += optionStackGap + TextBlock(cleanText(*option_.description), descriptionFont(),
                                           textWidth, unlimitedLines)
                                     .height();
    }
    return std::max(markTop + markSize, ceilInt(text)) + 2 * rowPadY;
}

QSize OptionRow::sizeHint() const {
    const int w = width() > 0 ? width() : Theme::HudCard::contentWidth;
    return {w, heightForWidth(w)};
}

QPainterPath OptionRow::hitShape() const {
    return Theme::RoundedRect{QRectF(rect()), 10}.path();
}

void OptionRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF r(rect());
    PressStyle::apply(painter, r, pressed());
    Theme::cardBackground(painter, r,
                          selected_ ? std::optional<QColor>(Theme::accent()) : std::nullopt);
    const QRectF box(rowPadX, rowPadY + markTop, markSize, markSize);
    paintMark(painter, box, mark(multi_, selected_),
              selected_ ? Theme::accent() : Theme::textTertiary());

    const int textWidth = optionTextWidth(width());
    const qreal x = box.right() + rowGap;
    const TextBlock label(cleanText(option_.label), optionFont(), textWidth, unlimitedLines);
    label.paint(painter, QPointF(x, rowPadY), Qt::white);
    if (showsDescription()) {
        TextBlock(cleanText(*option_.description), descriptionFont(), textWidth, unlimitedLines)
            .paint(painter, QPointF(x, rowPadY + label.height() + optionStackGap),
                   Theme::textSecondary());
    }
}

// ---- HUDButton

HUDButton::HUDButton(QString label, bool prominent, int labelWidth, std::function<void()> action,
                     QWidget* parent)
    : CardButton(std::move(action), parent), label_(std::move(label)), style_{prominent},
      labelWidth_(std::max(labelWidth, 0)) {}

QRectF HUDButton::capsule() const {
    return QRectF(rect()).marginsRemoved(style_.glowMargins());
}

QSize HUDButton::sizeHint() const {
    const QMarginsF glow = style_.glowMargins();
    const qreal h =
        QFontMetricsF(HUDButtonStyle::font()).height() + 2 * HUDButtonStyle::verticalPadding;
    return {ceilInt(labelWidth_ + glow.left() + glow.right()),
            ceilInt(h + glow.top() + glow.bottom())};
}

QPainterPath HUDButton::hitShape() const {
    const QRectF c = capsule();
    return Theme::RoundedRect{c, c.height() / 2}.path();
}

void HUDButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    style_.paint(painter, capsule(), label_, pressed());
}

// ---- NoteField

namespace {

constexpr int fieldPadX = 10;
constexpr int fieldPadY = 7;
constexpr int noteGap = 6;

// QLineEdit keeps this much of its own inside the text margins, on each side.
constexpr int lineEditMargin = 2;
constexpr int notePixels = 12;
constexpr int smallestNotePixels = 9;

QFont noteFont(int pixels = notePixels) {
    return Theme::roundedFont(pixels);
}

} // namespace

NoteField::NoteField(QString placeholder, QString text, std::function<void()> send, QWidget* parent)
    : QWidget(parent), edit_(new QLineEdit(this)), send_(std::move(send)) {
    edit_->setFrame(false);
    edit_->setFont(noteFont());
    edit_->setPlaceholderText(placeholder);
    edit_->setText(text);
    edit_->setTextMargins(fieldPadX, 0, fieldPadX, 0);
    edit_->setFocusPolicy(Qt::ClickFocus);
    edit_->setAutoFillBackground(false);
    QPalette palette = edit_->palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::Text, Qt::white);
    palette.setColor(QPalette::PlaceholderText, Theme::textTertiary());
    palette.setColor(QPalette::Highlight, withOpacity(Theme::accent(), 0.35));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    edit_->setPalette(palette);
    edit_->installEventFilter(this);
    connect(edit_, &QLineEdit::textChanged, this, &NoteField::textChanged);
    connect(edit_, &QLineEdit::returnPressed, this, [this] {
        if (send_) {
            send_();
        }
    });

    button_ = new HUDButton(
        QStringLiteral("Send"), false, sendLabelWidth,
        [this] {
            if (send_) {
                send_();
            }
        },
        this);
}

QString NoteField::text() const {
    return edit_->text();
}

QString NoteField::placeholder() const {
    return edit_->placeholderText();
}

int NoteField::fieldHeight() const {
    return ceilInt(QFontMetricsF(noteFont()).height()) + 2 * fieldPadY;
}

QSize NoteField::sizeHint() const {
    const int w = width() > 0 ? width() : Theme::HudCard::contentWidth;
    return {w, std::max(fieldHeight(), button_->sizeHint().height())};
}

void NoteField::resizeEvent(QResizeEvent*) {
    const QSize button = button_->sizeHint();
    const int fieldWidth = std::max(width() - noteGap - button.width(), 1);
    edit_->setGeometry(0, (height() - fieldHeight()) / 2, fieldWidth, fieldHeight());
    // The line edit cuts a placeholder that does not fit short with "…": the font steps down
    // until the whole prompt shows (the field keeps its height).
    const int textWidth = fieldWidth - 2 * fieldPadX - 2 * lineEditMargin;
    int pixels = notePixels;
    while (pixels > smallestNotePixels &&
           QFontMetrics(noteFont(pixels)).horizontalAdvance(edit_->placeholderText()) > textWidth)
        --pixels;
    edit_->setFont(noteFont(pixels));
    button_->setGeometry(width() - button.width(), (height() - button.height()) / 2, button.width(),
                         button.height());
}

void NoteField::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(Theme::RoundedRect{QRectF(edit_->geometry()), 10}.path(), Theme::cardFill());
}

void NoteField::setKeyboardWanted(bool wanted) {
    if (wanted != keyboardWanted_) {
        keyboardWanted_ = wanted;
        emit wantsKeyboard(wanted);
    }
}

bool NoteField::eventFilter(QObject* watched, QEvent* event) {
    if (watched == edit_) {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            // The user clicked into the field to type: the panel has to take the keyboard.
            setKeyboardWanted(true);
            break;
        case QEvent::FocusOut:
            // Leaving the window (or any other move of the focus) gives the keyboard back; the
            // field's own context menu does not.
            if (static_cast<QFocusEvent*>(event)->reason() != Qt::PopupFocusReason) {
                setKeyboardWanted(false);
            }
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// ---- FnHint

namespace {

TextFont keyCapFont() {
    return monoText(9.5, QFont::Bold);
}

QFont hintFont() {
    return Theme::roundedFont(11);
}

constexpr qreal capPadX = 5;
constexpr qreal capPadY = 1;
constexpr qreal hintGap = 5;

QSizeF keyCapSize(const QString& key) {
    const TextFont font = keyCapFont();
    return {font.advance(key) + 2 * capPadX, font.height() + 2 * capPadY};
}

} // namespace

FnHint::FnHint(QString text, QWidget* parent, QString key)
    : QWidget(parent), text_(std::move(text)), key_(std::move(key)) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

QSize FnHint::sizeHint() const {
    const QSizeF cap = keyCapSize(key_);
    const QFontMetricsF metrics(hintFont());
    const int w = width() > 0
                      ? width()
                      : ceilInt(cap.width() + hintGap + metrics.horizontalAdvance(oneLine(text_)));
    return {w, ceilInt(std::max(cap.height(), metrics.height()))};
}

void FnHint::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QSizeF cap = keyCapSize(key_);
    const QFontMetricsF metrics(hintFont());
    const qreal room = std::max<qreal>(width() - cap.width() - hintGap, 0);
    const QString shown = metrics.elidedText(oneLine(text_), Qt::ElideRight, room);
    const qreal total = cap.width() + hintGap + metrics.horizontalAdvance(shown);
    const qreal x = std::max<qreal>((width() - total) / 2, 0);
    const qreal mid = height() / 2.0;

    const QRectF capRect(x, mid - cap.height() / 2, cap.width(), cap.height());
    painter.strokePath(Theme::RoundedRect{capRect.adjusted(0.5, 0.5, -0.5, -0.5), 3.5}.path(),
                       QPen(Theme::textTertiary(), 1));
    painter.setPen(Theme::textSecondary());
    keyCapFont().draw(painter, capRect, Qt::AlignCenter | Qt::TextSingleLine, key_);

    painter.setFont(hintFont());
    painter.setPen(Theme::textTertiary());
    painter.drawText(QRectF(capRect.right() + hintGap, 0, room, height()),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
}

} // namespace pelu::orb
