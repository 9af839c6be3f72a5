#include "windows/TryItPage.h"

#include "core/Pelu.h"
#include "windows/PagePoint.h"
#include "windows/PageTitle.h"

#include <QVBoxLayout>

namespace pelu::windows {

TryItPage::TryItPage(core::Pelu& pelu, QWidget* parent) : QWidget(parent), pelu_(pelu) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(14);
    layout->addWidget(new PageTitle(tr("You're set!"),
                                    tr("Start an AI coding session in any project and I'll show "
                                       "up when it needs you."),
                                    this));
    layout->addWidget(new PagePoint(PagePoint::Symbol::pointer,
                                    tr("Click me for your sessions. Right-click me for quick "
                                       "settings. Drag me anywhere."),
                                    this));
    layout->addStretch();
}

} // namespace pelu::windows
