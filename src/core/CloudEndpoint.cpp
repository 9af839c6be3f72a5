#include "core/CloudEndpoint.h"

#include "assistant/ClaudeBrain.h"
#include "platform/LoopbackHost.h"

#include <QUrl>

namespace pelu::core {

CloudEndpoint cloudEndpoint(const char* override) {
    const CloudEndpoint api{std::string(assistant::ClaudeBrain::endpoint)};
    if (!override || !*override) {
        return api;
    }
    const QUrl url(QString::fromUtf8(override), QUrl::StrictMode);
    const bool web =
        url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https");
    if (!url.isValid() || !web || !platform::isLoopbackHost(url.host())) {
        return {api.url, true};
    }
    return {url.toString(QUrl::FullyEncoded).toStdString()};
}

} // namespace pelu::core
