/*
 * Checks that text from elsewhere cannot split, forge or reorder a line of the log. The first test
 * calls the escaping function directly; the second sends real messages through the handler that
 * applies it. That handler is global to Qt, so the test puts a recording one underneath and
 * restores the original before reading what was caught.
 */
#include "platform/Log.h"

#include <QString>
#include <gtest/gtest.h>
#include <mutex>
#include <vector>

using namespace pelu::platform;

namespace {

TEST(LogEscaping, EveryCharacterThatCouldBreakOrReorderALineIsEscaped) {
    struct Case {
        const char* what;
        std::string text;
        std::string logged;
    };
    // Line feed, carriage return and tab get their short names, other ASCII controls two hex
    // digits and the Unicode ones four. The text with a NUL is built with its length, since a
    // plain literal would end there and be empty.
    const Case cases[] = {
        {"plain text, unicode kept", "café ✓ /tmp/x: allow", "café ✓ /tmp/x: allow"},
        {"empty", "", ""},
        {"line feed", "x\nanswered X: allow", "x\\nanswered X: allow"},
        {"carriage return", "x\ranswered", "x\\ranswered"},
        {"tab", "a\tb", "a\\tb"},
        {"escape sequence", "\x1b[2Kcleared", "\\x1b[2Kcleared"},
        {"nul and unit separator", std::string("\0\x1f", 2), "\\x00\\x1f"},
        {"vertical tab and form feed", "\v\f", "\\x0b\\x0c"},
        {"delete", "a\x7f", "a\\x7f"},
        {"next line (C1)", "a\u0085b\u009b", "a\\u0085b\\u009b"},
        {"line and paragraph separators", "a\u2028b\u2029", "a\\u2028b\\u2029"},
        {"bidi overrides and isolates", "\u202eevil\u202c\u2066x\u2069",
         "\\u202eevil\\u202c\\u2066x\\u2069"},
        {"bidi marks", "\u200e\u200f\u061c", "\\u200e\\u200f\\u061c"},
        {"a backslash is left alone", "C:\\n", "C:\\n"},
        {"zero-width joiner is not a control", "a\u200db", "a\u200db"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(escapedForLog(QString::fromStdString(c.text)).toStdString(), c.logged) << c.what;
    }
}

// What reaches the handler that was installed before the escaping one.
std::mutex capturedMutex;
// Guarded by capturedMutex, as messages can be logged from other threads.
std::vector<std::string> captured;

void capture(QtMsgType, const QMessageLogContext&, const QString& message) {
    std::lock_guard lock(capturedMutex);
    captured.push_back(message.toStdString());
}

TEST(LogEscaping, EveryMessageIsEscapedOnItsWayToTheLog) {
    // This order matters: the escaping passes its result to the handler it finds installed, so the
    // recording one must be there first.
    const QtMessageHandler original = qInstallMessageHandler(capture);
    escapeLogMessages();
    escapeLogMessages(); // a second call must not chain the escaping to itself
    const std::string project = "x\nanswered X: allow";
    qCInfo(logAsks(), "ask %s: %s", project.c_str(), "Bash");
    // Without noquote() QDebug would quote and escape the string itself, and the escaping under
    // test would not show.
    qCWarning(logServer()).noquote() << "tty" << privateValue(std::string("pts/1\r\x1b[2K"));
    qInstallMessageHandler(original);

    std::lock_guard lock(capturedMutex);
    ASSERT_EQ(captured.size(), 2u);
    EXPECT_EQ(captured[0], "ask x\\nanswered X: allow: Bash");
    // A private value may be hidden or shown here; if shown, its control characters must be
    // escaped.
    EXPECT_TRUE(captured[1] == "tty <private>" || captured[1] == "tty pts/1\\r\\x1b[2K")
        << captured[1];
}

} // namespace
