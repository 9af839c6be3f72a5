#include "windows/DarkLook.h"

#include "orb/HUDLabel.h"
#include "orb/Theme.h"

#include <QFrame>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>
#include <cmath>

namespace pelu::windows {

namespace {

// `over` with white laid on top at `opacity`.
QColor whiten(const QColor& over, qreal opacity) {
    return QColor::fromRgbF(over.redF() + (1 - over.redF()) * opacity,
                            over.greenF() + (1 - over.greenF()) * opacity,
                            over.blueF() + (1 - over.blueF()) * opacity);
}

} // namespace

QPalette darkPalette() {
    namespace Theme = orb::Theme;
    const QColor background = Theme::background();
    const QColor white(Qt::white);
    QPalette palette;
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::Window, background);
        palette.setColor(group, QPalette::Base, whiten(background, 0.04));
        palette.setColor(group, QPalette::AlternateBase, whiten(background, 0.08));
        palette.setColor(group, QPalette::Button, whiten(background, 0.12));
        palette.setColor(group, QPalette::Light, whiten(background, 0.2));
        palette.setColor(group, QPalette::Midlight, whiten(background, 0.16));
        palette.setColor(group, QPalette::Mid, whiten(background, 0.08));
        palette.setColor(group, QPalette::Dark, background.darker(150));
        palette.setColor(group, QPalette::Shadow, Qt::black);
        palette.setColor(group, QPalette::WindowText, white);
        palette.setColor(group, QPalette::Text, white);
        palette.setColor(group, QPalette::ButtonText, white);
        palette.setColor(group, QPalette::BrightText, white);
        palette.setColor(group, QPalette::ToolTipBase, background);
        palette.setColor(group, QPalette::ToolTipText, white);
        palette.setColor(group, QPalette::PlaceholderText, Theme::textTertiary());
        palette.setColor(group, QPalette::Highlight, Theme::accent());
        palette.setColor(group, QPalette::HighlightedText, Qt::black);
        palette.setColor(group, QPalette::Link, Theme::accent());
    }
    palette.setColor(QPalette::Disabled, QPalette::Window, background);
    palette.setColor(QPalette::Disabled, QPalette::Base, background);
    palette.setColor(QPalette::Disabled, QPalette::Button, whiten(background, 0.06));
    for (const QPalette::ColorRole role :
         {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        palette.setColor(QPalette::Disabled, role, Theme::textTertiary());
    }
    return palette;
}

void applyDarkLook(QWidget& widget) {
    widget.setPalette(darkPalette());
    widget.setFont(orb::Theme::roundedFont(13));
    widget.setAutoFillBackground(true);
}

QLabel* textLabel(const QString& text, qreal pixelSize, QFont::Weight weight, QColor color,
                  bool wraps, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    // A QLabel draws with its QFont, which Qt loads at whole pixel sizes only: a size between
    // two shows at the nearest whole one.
    label->setFont(orb::Theme::roundedFont(static_cast<int>(std::lround(pixelSize)), weight));
    label->setWordWrap(wraps);
    setTextColor(*label, color.isValid() ? color : QColor(Qt::white));
    return label;
}

QLabel* captionLabel(const QString& text, QColor color, QWidget* parent) {
    const orb::HUDLabel caption{text, color};
    auto* label = new QLabel(caption.shownText(), parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(orb::HUDLabel::font());
    setTextColor(*label, color);
    return label;
}

void setTextColor(QLabel& label, QColor color) {
    QPalette palette = label.palette();
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive})
        palette.setColor(group, QPalette::WindowText, color);
    label.setPalette(palette);
}

QVBoxLayout* column(std::initializer_list<QWidget*> widgets, int spacing) {
    auto* layout = new QVBoxLayout;
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    for (QWidget* widget : widgets)
        layout->addWidget(widget);
    return layout;
}

QFrame* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::NoFrame);
    line->setFixedHeight(1);
    line->setAutoFillBackground(true);
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window, orb::Theme::hairline());
    line->setPalette(palette);
    return line;
}

} // namespace pelu::windows
