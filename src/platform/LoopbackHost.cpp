/*
 * Checks for the name localhost first, then parses the host as a literal address, without any
 * lookup.
 */
#include "platform/LoopbackHost.h"

#include <QHostAddress>

namespace pelu::platform {

bool isLoopbackHost(const QString& host) {
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) {
        return true;
    }
    QHostAddress address;
    return address.setAddress(host) && address.isLoopback();
}

} // namespace pelu::platform
