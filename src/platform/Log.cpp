/*
 * Defines the log categories and the two filters applied to logged text. privateValue() is called
 * by whoever builds a message and hides the value unless the environment allows it.
 * escapeLogMessages() works on the whole process: it installs writeEscaped() as Qt's message
 * handler, which passes each finished message through escapedForLog() and on to the handler that
 * was there before.
 */
#include "platform/Log.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace pelu::platform {

// Info and above are on; debug lines cost nothing unless QT_LOGGING_RULES turns them on.
#define PELU_LOG_CATEGORY(function, area)                                                          \
    const QLoggingCategory& function() {                                                           \
        static const QLoggingCategory category("dev.pelu.Pelu." area, QtInfoMsg);                  \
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
    // Read once, on first use: changing the variable later has no effect, and a value other than
    // exactly "1" keeps text hidden.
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

namespace {

bool breaksLogLine(char16_t c) {
    return c < 0x20 || (c >= 0x7f && c <= 0x9f) || c == 0x061c || c == 0x200e || c == 0x200f ||
           c == 0x2028 || c == 0x2029 || (c >= 0x202a && c <= 0x202e) ||
           (c >= 0x2066 && c <= 0x2069);
}

QtMessageHandler chainedHandler = nullptr;

void writeEscaped(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    chainedHandler(type, context, escapedForLog(message));
}

} // namespace

QString escapedForLog(const QString& text) {
    // Most messages need no escaping, so the text is returned as it is unless a character is found
    // that does; the part before that one is then copied whole.
    const auto firstBreak =
        std::find_if(text.begin(), text.end(), [](QChar c) { return breaksLogLine(c.unicode()); });
    if (firstBreak == text.end()) {
        return text;
    }
    QString escaped = text.first(firstBreak - text.begin());
    for (auto it = firstBreak; it != text.end(); ++it) {
        const char16_t c = it->unicode();
        if (!breaksLogLine(c)) {
            escaped += *it;
        } else if (c == '\n') {
            escaped += QLatin1String("\\n");
        } else if (c == '\r') {
            escaped += QLatin1String("\\r");
        } else if (c == '\t') {
            escaped += QLatin1String("\\t");
        } else if (c <= 0x7f) {
            escaped += QStringLiteral("\\x%1").arg(int(c), 2, 16, QLatin1Char('0'));
        } else {
            escaped += QStringLiteral("\\u%1").arg(int(c), 4, 16, QLatin1Char('0'));
        }
    }
    return escaped;
}

void escapeLogMessages() {
    QtMessageHandler previous = qInstallMessageHandler(writeEscaped);
    // On a second call the previous handler is writeEscaped itself. Storing it would make
    // writeEscaped call itself without end.
    if (previous != writeEscaped) {
        chainedHandler = previous;
    }
}

} // namespace pelu::platform
