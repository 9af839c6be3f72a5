#include "orb/ToolChip.h"

#include "bridge/Text.h"
#include "orb/CardFonts.h"
#include "orb/Theme.h"

#include <QPainter>
#include <algorithm>
#include <utility>

namespace pelu::orb {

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
    return chipFont().elidedText(bridge::oneLine(name_), Qt::ElideRight, room);
}

QSize ToolChip::sizeHint() const {
    const TextFont font = chipFont();
    return {ceilInt(font.advance(bridge::oneLine(name_)) + 2 * chipPadX),
            ceilInt(font.height() + 2 * chipPadY)};
}

void ToolChip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF r(rect());
    const auto capsule = [](const QRectF& box) {
        return Theme::RoundedRect{box, box.height() / 2}.path();
    };
    painter.fillPath(capsule(r), Theme::withOpacity(Theme::accent(), 0.14));
    painter.strokePath(capsule(r.adjusted(0.4, 0.4, -0.4, -0.4)),
                       QPen(Theme::withOpacity(Theme::accent(), 0.35), 0.8));
    painter.setPen(Theme::accent());
    chipFont().draw(painter, r.adjusted(chipPadX, 0, -chipPadX, 0),
                    Qt::AlignCenter | Qt::TextSingleLine, shownName());
}

} // namespace pelu::orb
