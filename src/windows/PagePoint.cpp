#include "windows/PagePoint.h"

#include "orb/Theme.h"
#include "windows/DarkLook.h"

#include <QHBoxLayout>
#include <QLabel>

namespace pelu::windows {

namespace {

constexpr int symbolColumn = 20;

// The symbols come from a face that every desktop has; the rounded face has none of them.
QFont symbolFont() {
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(13);
    font.setWeight(QFont::DemiBold);
    return font;
}

} // namespace

QString PagePoint::glyph(Symbol symbol) {
    switch (symbol) {
    case Symbol::alert:
        return QStringLiteral("\u2691"); // a flag
    case Symbol::voice:
        return QStringLiteral("\u223F"); // a sine wave
    case Symbol::sparkles:
        return QStringLiteral("\u2726"); // a four-pointed star
    case Symbol::privacy:
        return QStringLiteral("\u25C8"); // a diamond held in a diamond
    case Symbol::trusted:
        return QStringLiteral("\u2713"); // a check mark
    case Symbol::copies:
        return QStringLiteral("\u2750"); // a square with its copy behind
    case Symbol::pointer:
        return QStringLiteral("\u2196"); // an arrow pointing up and left
    }
    return {};
}

PagePoint::PagePoint(Symbol symbol, const QString& text, QWidget* parent) : QWidget(parent) {
    symbol_ = new QLabel(glyph(symbol), this);
    symbol_->setFont(symbolFont());
    symbol_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    symbol_->setFixedWidth(symbolColumn);
    setTextColor(*symbol_, orb::Theme::accent());
    symbol_->setAccessibleName(QString()); // only decoration: the text says it all

    text_ = textLabel(text, 12.5, QFont::Normal, QColor::fromRgbF(1, 1, 1, 0.85), true, this);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(11);
    layout->addWidget(symbol_, 0, Qt::AlignTop);
    layout->addWidget(text_, 1, Qt::AlignTop);
}

} // namespace pelu::windows
