#pragma once

#include <QLoggingCategory>
#include <QString>

namespace pelu::platform {

// Every log line is filed under the app's identifier and one category per area.
inline constexpr const char* bundleIdentifier = "dev.pelu.Pelu";

const QLoggingCategory& logApp();
const QLoggingCategory& logAsks();
const QLoggingCategory& logServer();
const QLoggingCategory& logVoice();
const QLoggingCategory& logFn();
const QLoggingCategory& logLocalBrain();
const QLoggingCategory& logActions();
const QLoggingCategory& logAnalytics();

// User text, commands and most paths are private: they print as "<private>" unless the
// environment sets PELU_LOG_PRIVATE=1.
QString privateValue(const QString& value);
QString privateValue(const std::string& value);

// The text with every character that could break or reorder a log line written as an escape:
// the C0 controls and DEL ("\n", "\r", "\t", else "\x1b"), the C1 controls, the line and
// paragraph separators and the bidirectional controls ("\u2028"). Everything else is kept.
QString escapedForLog(const QString& text);

// From here on, every message of the process is escaped as above before it is written, so
// text from outside (a working folder, a header) can never start a log line of its own.
// Chains to the handler installed before; calling it again changes nothing.
void escapeLogMessages();

} // namespace pelu::platform
