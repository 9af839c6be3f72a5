/*
 * Stacks the title over the subtitle in a vertical layout. Both labels are children of the widget,
 * so they live as long as it does and callers can change them through the accessors.
 */
#include "windows/PageTitle.h"

#include "orb/Theme.h"
#include "windows/DarkLook.h"

#include <QLabel>
#include <QVBoxLayout>

namespace pelu::windows {

PageTitle::PageTitle(const QString& title, const QString& subtitle, QWidget* parent)
    : QWidget(parent) {
    title_ = textLabel(title, 22, QFont::Bold, Qt::white, true, this);
    subtitle_ = textLabel(subtitle, 13.5, QFont::Normal, orb::Theme::textSecondary(), true, this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 4);
    layout->setSpacing(5);
    layout->addWidget(title_);
    layout->addWidget(subtitle_);
}

} // namespace pelu::windows
