#pragma once

#include <QIcon>

namespace pelu::app {

// The app's icon: the desktop theme's "pelu" when installed, else the one built into the app.
QIcon appIcon();

} // namespace pelu::app
