#pragma once

#include <QString>

namespace pelu::platform {

// Whether a URL's host names this computer: "localhost" in any letter case, or an address in
// 127.0.0.0/8 or ::1. A name that would need a lookup is not.
bool isLoopbackHost(const QString& host);

} // namespace pelu::platform
