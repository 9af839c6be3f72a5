/*
 * Builds the monospaced face and rounds text measures up, so that whole-pixel widgets have room
 * for fractional sizes.
 */
#include "orb/CardFonts.h"

#include <cmath>

namespace pelu::orb {

int ceilInt(qreal value) {
    return static_cast<int>(std::ceil(value));
}

int lineHeightOf(const TextFont& font) {
    return ceilInt(font.lineSpacing());
}

TextFont monoText(qreal pixelSize, QFont::Weight weight) {
    QFont font{QStringLiteral("DejaVu Sans Mono")};
    // With the hint, Qt looks for another typewriter face where the named family is missing.
    font.setStyleHint(QFont::TypeWriter);
    font.setFixedPitch(true);
    font.setWeight(weight);
    return TextFont(font, pixelSize);
}

QFont monoFont(int pixelSize, QFont::Weight weight) {
    return monoText(pixelSize, weight).loaded();
}

} // namespace pelu::orb
