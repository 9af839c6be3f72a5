/*
 * Turns a tool call into a prefix and cleaned text, and shows the text in a read-only, transparent
 * QTextEdit laid over a painted rounded box. The height is measured apart from the view, in a
 * temporary document with the same font, wrapping and zero margin. heightForWidth and resizeEvent
 * subtract the same padding, prefix width and gap, so the view gets the width that was measured.
 * The text is fixed at construction, which lets the measurement be cached by width alone.
 */
#include "orb/CommandBox.h"

#include "bridge/Text.h"
#include "orb/CardFonts.h"
#include "orb/CardScrollArea.h"
#include "orb/Theme.h"

#include <QDir>
#include <QFontMetricsF>
#include <QPainter>
#include <QScrollBar>
#include <QTextDocument>
#include <QTextEdit>
#include <algorithm>

namespace pelu::orb {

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
    // With an empty home the test for home plus a slash would match any absolute path and show
    // /etc/hosts as ~/etc/hosts.
    if (home.isEmpty() || home == QLatin1String("/")) {
        return path;
    }
    if (path == home) {
        return QStringLiteral("~");
    }
    // The slash belongs to the test, so a home of /home/me leaves /home/me2/x alone; mid() keeps
    // that slash, and /home/me/x becomes ~/x.
    if (path.startsWith(home + QLatin1Char('/'))) {
        return QLatin1Char('~') + path.mid(home.size());
    }
    return path;
}

QString CommandBox::codeText(const bridge::ToolCall& tool) {
    if (tool.shell) {
        return bridge::cleanText(tool.summary);
    }
    if (tool.path) {
        return bridge::cleanText(abbreviatingHome(QString::fromStdString(*tool.path)));
    }
    return bridge::cleanText(tool.summary);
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
    // Must equal the margin set in textHeight, or the view would need more room than
    // heightForWidth reserves and would scroll early.
    view_->document()->setDocumentMargin(0);
    QPalette palette = view_->palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::Text, Theme::white(0.92));
    palette.setColor(QPalette::Highlight, Theme::withOpacity(Theme::accent(), 0.35));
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
    // A width of -1 means no wrapping to QTextDocument and an empty cache to measured_, so a box
    // too narrow for any text is measured at 1 instead.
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
    // The cap applies to the text before the padding is added: text 200 high gives 150 + 20 = 170,
    // and the view scrolls the rest.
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
    // Half a pixel of inset keeps the one-pixel line wholly inside the widget.
    painter.strokePath(Theme::RoundedRect{r, 10}.inset(0.5).path(), QPen(Theme::hairline(), 1));
    painter.setFont(prefixFont());
    painter.setPen(Theme::accent());
    painter.drawText(QRectF(padding, padding, prefixWidth() + 1, lineHeightOf(codeFont())),
                     Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, prefix_);
}

} // namespace pelu::orb
