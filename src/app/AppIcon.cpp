#include "app/AppIcon.h"

namespace pelu::app {

QIcon appIcon() {
    QIcon bundled;
    for (int size : {16, 24, 32, 48, 64, 128, 256}) {
        bundled.addFile(QStringLiteral(":/icons/%1/pelu.png").arg(size), QSize(size, size));
    }
    return QIcon::fromTheme(QStringLiteral("pelu"), bundled);
}

} // namespace pelu::app
