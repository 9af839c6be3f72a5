/*
 * Checks what a command box shows for a tool call, how high it grows and that its text can be
 * selected with the mouse. Tool calls are built by hand or parsed from hook messages, and the
 * box's prefix, text and text view are compared with what is expected. The size and selection
 * tests show the box first, because scroll bars and mouse positions depend on a finished layout.
 */
#include "orb/CommandBox.h"

#include "bridge/HookEnvelope.h"
#include "orb/CardFonts.h"

#include <QApplication>
#include <QDir>
#include <QFontMetricsF>
#include <QScrollBar>
#include <QTest>
#include <QTextEdit>
#include <cmath>
#include <gtest/gtest.h>

using namespace pelu;
using namespace pelu::orb;

TEST(CommandBox, ShowsTheCommandOrTheFileWithTheirPrefix) {
    const QString home = QDir::homePath();
    const std::string h = home.toStdString();
    // The dollar is expected where the call's last member is true; the other rows leave that
    // member out and get the U+203A mark. In the "cleaned" row \r\n becomes \n and the character
    // before "fdp.exe" is dropped. That literal is split after \xAE because C++ would otherwise
    // read the following f and d as more hex digits.
    struct Case {
        const char* what;
        bridge::ToolCall tool;
        QString prefix;
        QString text;
    } cases[] = {
        {"the shell shows the summary even with a path",
         {"Bash", "ls -la", {}, h + "/x", "ls -la", true},
         "$",
         "ls -la"},
        {"a file in the home folder",
         {"Edit", "edit x", {}, h + "/src/main.c", {}},
         QString::fromUtf8("\u203A"),
         "~/src/main.c"},
        {"the home folder itself", {"Read", "read", {}, h, {}}, QString::fromUtf8("\u203A"), "~"},
        {"a sibling that only starts like home",
         {"Read", "r", {}, h + "x/a", {}},
         QString::fromUtf8("\u203A"),
         home + "x/a"},
        {"outside home",
         {"Write", "w", {}, "/etc/hosts", {}},
         QString::fromUtf8("\u203A"),
         "/etc/hosts"},
        {"no path: the summary",
         {"WebFetch", "https://example.com", {}, {}, {}},
         QString::fromUtf8("\u203A"),
         "https://example.com"},
        {"a call that is not the agent's shell",
         {"bash", "ls", {}, "/tmp/a", "ls"},
         QString::fromUtf8("\u203A"),
         "/tmp/a"},
        {"cleaned",
         {"Bash",
          "echo hi\r\nrm \xE2\x80\xAE"
          "fdp.exe",
          {},
          {},
          {},
          true},
         "$",
         "echo hi\nrm fdp.exe"},
        {"markup stays literal",
         {"Bash", "echo '<b>x</b>' *y*", {}, {}, {}, true},
         "$",
         "echo '<b>x</b>' *y*"},
    };
    for (const Case& c : cases) {
        CommandBox box(c.tool);
        EXPECT_EQ(box.shownPrefix(), c.prefix) << c.what;
        EXPECT_EQ(box.text(), c.text) << c.what;
        // The view is asked as well as the box: had it taken the text as HTML, the tags of the
        // markup row would be missing from its plain text.
        EXPECT_EQ(box.textView()->toPlainText(), c.text) << c.what;
    }
}

TEST(CommandBox, EachAgentsShellShowsTheCommandAfterADollar) {
    struct Case {
        bridge::Agent agent;
        std::string body;
        QString prefix;
    };
    // An unfinished JSON object: each case that uses it adds the tool's name and the closing
    // brace.
    const std::string claudeAsk =
        R"({"session_id":"s","hook_event_name":"PermissionRequest","tool_input":{"command":"ls -la"},"tool_name":)";
    // The agent decides which name means its shell: "bash" gives a dollar for copilot but not for
    // claude, whose shell is "Bash".
    const Case cases[] = {
        {bridge::Agent::claude, claudeAsk + R"("Bash"})", "$"},
        {bridge::Agent::codex, claudeAsk + R"("Bash"})", "$"},
        {bridge::Agent::copilot,
         R"({"hookEventName":"permissionRequest","sessionId":"c","timestamp":1767225600000,"cwd":"/w",)"
         R"("toolName":"bash","toolInput":{"command":"ls -la"},"permissionSuggestions":[]})",
         "$"},
        {bridge::Agent::claude, claudeAsk + R"("bash"})", QString::fromUtf8("\u203A")},
    };
    for (const Case& c : cases) {
        bridge::HookParseResult parsed = bridge::HookEnvelope::parse(c.body, c.agent);
        ASSERT_TRUE(parsed.hasValue()) << c.body;
        const auto* asked = parsed.value().event.as<bridge::HookEvent::PermissionRequested>();
        ASSERT_TRUE(asked) << c.body;
        CommandBox box(asked->tool);
        EXPECT_EQ(box.shownPrefix(), c.prefix) << c.body;
        EXPECT_EQ(box.text(), "ls -la") << c.body;
    }
}

TEST(CommandBox, GrowsWithItsTextUpTo150ThenScrolls) {
    const int width = 330;
    const QFontMetricsF metrics(monoFont(12));
    // Line spacing can be a fraction of a pixel, so it is rounded up to whole pixels as a widget's
    // height must be.
    const int oneLine = static_cast<int>(std::ceil(metrics.lineSpacing()));

    CommandBox small({"Bash", "ls", {}, {}, "ls"});
    const int smallHeight = small.heightForWidth(width);
    // The box is its text plus the padding above and below. The range from one pixel less to two
    // more leaves room for rounding in the text layout.
    EXPECT_GE(smallHeight, oneLine + 2 * CommandBox::padding - 1);
    EXPECT_LE(smallHeight, oneLine + 2 * CommandBox::padding + 2);

    QStringList lines;
    for (int i = 0; i < 300; ++i)
        lines << QString("echo line %1").arg(i);
    CommandBox tall({"Bash", lines.join('\n').toStdString(), {}, {}, {}});
    // 300 lines are far higher than the limit, so the text part stops at maxTextHeight; the
    // padding is added on top of it.
    EXPECT_EQ(tall.heightForWidth(width), CommandBox::maxTextHeight + 2 * CommandBox::padding);
    tall.resize(width, tall.heightForWidth(width));
    tall.show();
    // The scroll bar gets its range and becomes visible when the shown box is laid out, so pending
    // events are handled before it is read.
    QApplication::processEvents();
    EXPECT_GT(tall.textView()->verticalScrollBar()->maximum(), 0);
    EXPECT_TRUE(tall.textView()->verticalScrollBar()->isVisible());

    // A long word without spaces wraps inside the box instead of running out of it.
    CommandBox word({"Bash", std::string(400, 'x'), {}, {}, {}});
    EXPECT_GT(word.heightForWidth(width), smallHeight);
}

TEST(CommandBox, TextCanBeSelectedWithoutTakingTheKeyboard) {
    QWidget window;
    window.resize(360, 80);
    auto* box = new CommandBox({"Bash", "git push --force origin main", {}, {}, {}}, &window);
    box->setGeometry(15, 15, 330, box->heightForWidth(330));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    QTextEdit* view = box->textView();
    EXPECT_TRUE(view->isReadOnly());
    // Selecting with the mouse must work although the view refuses focus; a view that took it
    // would draw key presses away from where the user is typing.
    EXPECT_EQ(view->focusPolicy(), Qt::NoFocus);
    QWidget* port = view->viewport();
    const int y = port->height() / 2;
    // A scroll area gets its mouse events on the viewport, not on the text edit itself. The drag
    // runs along the middle from 2 pixels inside the left edge to 4 inside the right, so it
    // crosses the text.
    QTest::mousePress(port, Qt::LeftButton, {}, QPoint(2, y));
    QTest::mouseMove(port, QPoint(port->width() - 4, y));
    QTest::mouseRelease(port, Qt::LeftButton, {}, QPoint(port->width() - 4, y));
    EXPECT_TRUE(view->textCursor().hasSelection());
    EXPECT_EQ(QApplication::focusWidget(), nullptr);
}
