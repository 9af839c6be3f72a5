#include "windows/Labels.h"

#include "orb/Theme.h"
#include "windows/DarkLook.h"

namespace pelu::windows {

QLabel* footnote(const QString& text, QWidget* parent) {
    return textLabel(text, 11, QFont::Normal, orb::Theme::textTertiary(), true, parent);
}

} // namespace pelu::windows
