#pragma once

#include "orb/TextFont.h"

#include <QFont>

// The cards' type in whole pixels: the monospaced face for code beside the rounded one (Theme).
namespace pelu::orb {

// A size in pixels rounded up to whole pixels.
int ceilInt(qreal value);
// The height of one line of `font`, in whole pixels.
int lineHeightOf(const TextFont& font);

// Fonts of the cards: the rounded face (Theme), and a monospaced one for code: at a whole pixel
// size for widgets, at any size for text the cards draw themselves.
QFont monoFont(int pixelSize, QFont::Weight weight = QFont::Normal);
QFont monoFont(double pixelSize, QFont::Weight weight = QFont::Normal) = delete;
TextFont monoText(qreal pixelSize, QFont::Weight weight = QFont::Normal);

} // namespace pelu::orb
