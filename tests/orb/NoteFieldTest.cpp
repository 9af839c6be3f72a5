/*
 * Drives a NoteField in a shown window with simulated keys, clicks and focus events. The tests
 * follow three paths out of the field: the send callback, counted in a local variable, the
 * signals, recorded by spies, and the placeholder, measured with the line edit's own font and
 * margins. Each field is a child of a window on the stack, which deletes it when the scope ends.
 */
#include "orb/NoteField.h"

#include "CardTestSupport.h"

#include <QApplication>
#include <QFocusEvent>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

using namespace pelu;
using namespace pelu::orb;

namespace {

using pelu::test::doubleClick;

// The placeholder as the line edit draws it: cut short with "…" where it does not fit between
// the text margins and the edit's own 2 px on each side.
QString shownPlaceholder(const QLineEdit& edit) {
    const QMargins margins = edit.textMargins();
    // With a contents rect 300 px wide and margins of 10 and 30, 300 - 40 - 4 = 256 px are left
    // for the text.
    const int width = edit.contentsRect().width() - margins.left() - margins.right() - 2 * 2;
    // Text that fits comes back unchanged, so a result equal to the placeholder means nothing was
    // cut. The edit's current font is measured, so a reduced size counts.
    return edit.fontMetrics().elidedText(edit.placeholderText(), Qt::ElideRight, width);
}

} // namespace

TEST(NoteField, ReturnAndSendBothSendAnEmptyNoteToo) {
    QWidget window;
    window.resize(360, 60);
    int sent = 0;
    auto* field = new NoteField(
        "What should Claude do instead? (optional)", "", [&] { ++sent; }, &window);
    field->setGeometry(15, 10, 330, field->sizeHint().height());
    window.show();

    EXPECT_EQ(field->placeholder(), "What should Claude do instead? (optional)");
    EXPECT_EQ(QApplication::focusWidget(), nullptr) << "the field takes no focus by itself";
    QTest::keyClick(field->lineEdit(), Qt::Key_Return);
    EXPECT_EQ(sent, 1);
    QTest::mouseClick(field->sendButton(), Qt::LeftButton);
    EXPECT_EQ(sent, 2);
    doubleClick(field->sendButton());
    EXPECT_EQ(sent, 3) << "the second click of a double-click sends nothing";

    // Made after the sends, so it records only the typing. The keys arrive one by one, and the
    // last signal carries the whole text.
    QSignalSpy texts(field, &NoteField::textChanged);
    QTest::keyClicks(field->lineEdit(), "use rg");
    EXPECT_EQ(field->text(), "use rg");
    EXPECT_EQ(texts.last().at(0).toString(), "use rg");
}

TEST(NoteField, AClickIntoTheFieldAsksForTheKeyboardAndLeavingGivesItBack) {
    QWidget window;
    window.resize(360, 60);
    auto* field = new NoteField(
        "Note", "", [] {}, &window);
    field->setGeometry(15, 10, 330, field->sizeHint().height());
    window.show();
    QSignalSpy wants(field, &NoteField::wantsKeyboard);

    QTest::mouseClick(field->sendButton(), Qt::LeftButton);
    EXPECT_EQ(wants.count(), 0) << "the button is no reason to take the keyboard";

    QTest::mouseClick(field->lineEdit(), Qt::LeftButton);
    // Stops the test here on a wrong count, since at(0) below needs a recorded signal.
    ASSERT_EQ(wants.count(), 1);
    EXPECT_TRUE(wants.at(0).at(0).toBool());
    QTest::mouseClick(field->lineEdit(), Qt::LeftButton);
    EXPECT_EQ(wants.count(), 1) << "told once";

    // The two focus events differ only in their reason, and that alone decides whether the
    // keyboard is given back. sendEvent delivers at once, so the count can be read right after it.
    QFocusEvent menu(QEvent::FocusOut, Qt::PopupFocusReason);
    QApplication::sendEvent(field->lineEdit(), &menu);
    EXPECT_EQ(wants.count(), 1) << "the field's own menu keeps the keyboard";

    QFocusEvent away(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
    QApplication::sendEvent(field->lineEdit(), &away);
    ASSERT_EQ(wants.count(), 2);
    EXPECT_FALSE(wants.at(1).at(0).toBool());
    EXPECT_FALSE(field->keyboardWanted());
}

TEST(NoteField, TheWholePlaceholderShowsInTheCardsField) {
    struct Case {
        QString placeholder;
        bool fullSize; // fits at the usual 12 px, which it keeps
    } cases[] = {
        {"What should change in the plan? (optional)", false},
        {"What should Claude do instead? (optional)", true},
        {"What should Copilot do instead? (optional)", true},
        {"Note", true},
    };
    for (const Case& c : cases) {
        QWidget window;
        window.resize(360, 60);
        auto* field = new NoteField(
            c.placeholder, "", [] {}, &window);
        field->setGeometry(15, 10, 330, field->sizeHint().height());
        window.show();
        const QLineEdit& edit = *field->lineEdit();
        EXPECT_EQ(shownPlaceholder(edit).toStdString(), c.placeholder.toStdString());
        EXPECT_EQ(edit.placeholderText(), c.placeholder) << "the text itself is never changed";
        // A long placeholder may shrink the font, but not below 10 px.
        EXPECT_GE(edit.font().pixelSize(), 10) << c.placeholder.toStdString();
        if (c.fullSize) {
            EXPECT_EQ(edit.font().pixelSize(), 12);
        }
        // The height was set from the size hint before the window was shown. A smaller font must
        // not change the height the field asks for.
        EXPECT_EQ(field->height(), field->sizeHint().height());
    }
}
