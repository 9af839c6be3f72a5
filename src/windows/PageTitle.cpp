#include "windows/PageTitle.h"

#include "orb/Theme.h"
#include "windows/Labels.h"

#include <QLabel>
#include <QVBoxLayout>

namespace pelu::windows {

PageTitle::PageTitle(const QString& title, const QString& subtitle, QWidget* parent)
    : QWidget(parent) {
    title_ = wrappingLabel(title, orb::Theme::roundedFont(22, QFont::Bold), Qt::white, this);
    subtitle_ =
        wrappingLabel(subtitle, orb::Theme::roundedFont(13.5), orb::Theme::textSecondary(), this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 4);
    layout->setSpacing(5);
    layout->addWidget(title_);
    layout->addWidget(subtitle_);
}

} // namespace pelu::windows
