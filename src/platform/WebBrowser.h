#pragma once

#include <QUrl>

namespace pelu::platform {

// Hands the address to the desktop's web browser through Qt's desktop services (xdg-open when
// installed, else $BROWSER). False when there is no GUI application or nothing could open it.
bool openInWebBrowser(const QUrl& url);

} // namespace pelu::platform
