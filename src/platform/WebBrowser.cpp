/*
 * Opens an address by passing it unchanged to Qt's desktop services.
 */
#include "platform/WebBrowser.h"

#include <QDesktopServices>

namespace pelu::platform {

bool openInWebBrowser(const QUrl& url) {
    return QDesktopServices::openUrl(url);
}

} // namespace pelu::platform
