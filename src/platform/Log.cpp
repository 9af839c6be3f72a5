#include "Log.h"

#include <cstdlib>
#include <cstring>

namespace pelu::platform {

#define PELU_LOG_CATEGORY(function, area)                                                          \
    const QLoggingCategory& function() {                                                           \
        static const QLoggingCategory category("dev.pelu.Pelu." area);                             \
        return category;                                                                           \
    }

PELU_LOG_CATEGORY(logApp, "app")
PELU_LOG_CATEGORY(logAsks, "asks")
PELU_LOG_CATEGORY(logServer, "server")
PELU_LOG_CATEGORY(logVoice, "voice")
PELU_LOG_CATEGORY(logFn, "fn")
PELU_LOG_CATEGORY(logLocalBrain, "local-brain")
PELU_LOG_CATEGORY(logActions, "actions")
PELU_LOG_CATEGORY(logAnalytics, "analytics")

#undef PELU_LOG_CATEGORY

namespace {
bool showPrivate() {
    static const bool show = [] {
        const char* value = std::getenv("PELU_LOG_PRIVATE");
        return value && std::strcmp(value, "1") == 0;
    }();
    return show;
}
} // namespace

QString privateValue(const QString& value) {
    return showPrivate() ? value : QStringLiteral("<private>");
}

QString privateValue(const std::string& value) {
    return privateValue(QString::fromStdString(value));
}

} // namespace pelu::platform
