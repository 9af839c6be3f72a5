#pragma once

#include <QFont>
#include <QString>
#include <functional>
#include <optional>

class QEvent;
class QLineEdit;
class QObject;
class QPainter;
class QRectF;

namespace pelu::orb {

// The text fields of the cards (the note field, a question's "Other…" field, the plan): how they
// look and how they hand the keyboard over. The cards take no focus by themselves, so a field
// asks for the keyboard when clicked into and gives it back when the focus leaves it.

inline constexpr int cardFieldPixels = 12;

// The rounded face at `pixels`, for a field's text.
QFont cardFieldFont(int pixels = cardFieldPixels);
// The height of a field with its text at cardFieldPixels, padding included.
int cardFieldHeight();

// Frameless over the card, white text, a faint placeholder, the accent as selection; the field
// takes focus only on a click.
void styleCardField(QLineEdit& field, const QFont& font, const QString& placeholder);
// The rounded well drawn behind a field (or the plan's text) whose geometry is `field`.
void paintCardFieldWell(QPainter& painter, const QRectF& field);

// What `event` on a field says of the keyboard: a click into the field asks for it (true); the
// focus leaving gives it back (false), unless it went to the field's own context menu or to a
// widget for which `keepsKeyboard` is true (another field of the same card). None for any other
// event.
std::optional<bool>
fieldKeyboardWish(const QEvent& event,
                  const std::function<bool(const QObject*)>& keepsKeyboard = {});

} // namespace pelu::orb
