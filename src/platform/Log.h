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

} // namespace pelu::platform
