#include "orb/PermissionCard.h"

#include "CardTestSupport.h"
#include "orb/Theme.h"

#include <QApplication>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

using namespace pelu;
using namespace pelu::orb;
using bridge::Choice;

namespace {

const bridge::ToolCall listFiles{"Bash", "ls -la", "List the files", {}, "ls -la"};
const QString alwaysLs = "Yes, and don't ask again for Bash(ls:*)";
const QString denyTitle = "No, and tell Claude what to do differently";

using pelu::test::click;
using pelu::test::doubleClick;

// A permission card on screen (offscreen) on a hand-driven clock, its answers collected.
class PermissionCardTest : public test::CardFixture<PermissionCard> {
protected:
    PermissionCard& show(std::optional<QString> always = {},
                         const bridge::ToolCall& tool = listFiles, int waiting = 0,
                         const QString& project = "app", bool settle = true) {
        return mount(std::make_unique<PermissionCard>(project, "Claude", tool, waiting, always),
                     settle);
    }

    std::vector<QString> rowTitles() const {
        std::vector<QString> titles;
        for (const ChoiceRow* row : card->rows())
            titles.push_back(row->title());
        return titles;
    }
};

} // namespace

TEST_F(PermissionCardTest, ClicksAndNotesProduceTheirChoices) {
    using Act = std::function<void(PermissionCard&)>;
    const auto row = [](int index) -> Act {
        return [index](PermissionCard& c) { click(c.rows().at(index)); };
    };
    struct Case {
        const char* what;
        std::optional<QString> always;
        Act act;
        std::vector<Choice> expected;
    } cases[] = {
        {"Yes", {}, row(0), {Choice::allow()}},
        {"Yes, with an always row offered", alwaysLs, row(0), {Choice::allow()}},
        {"the always row", alwaysLs, row(1), {Choice::allowAlways()}},
        {"the deny row only opens the note", {}, row(1), {}},
        {"the deny row is third with an always row", alwaysLs, row(2), {}},
        {"a note sent with Return keeps its spaces",
         {},
         [](PermissionCard& c) {
             click(c.rows().at(1));
             QTest::keyClicks(c.noteField()->lineEdit(), "  use rg instead  ");
             QTest::keyClick(c.noteField()->lineEdit(), Qt::Key_Return);
         },
         {Choice::denyWithNote("  use rg instead  ")}},
        {"an empty note sent with the button",
         alwaysLs,
         [](PermissionCard& c) {
             click(c.rows().at(2));
             click(c.noteField()->sendButton());
         },
         {Choice::denyWithNote("")}},
        {"every click answers again",
         {},
         [](PermissionCard& c) {
             click(c.rows().at(0));
             click(c.rows().at(0));
         },
         {Choice::allow(), Choice::allow()}},
        {"a double-click answers once",
         {},
         [](PermissionCard& c) { doubleClick(c.rows().at(0)); },
         {Choice::allow()}},
        {"a note sent twice is sent twice",
         {},
         [](PermissionCard& c) {
             click(c.rows().at(1));
             QTest::keyClicks(c.noteField()->lineEdit(), "no");
             QTest::keyClick(c.noteField()->lineEdit(), Qt::Key_Return);
             click(c.noteField()->sendButton());
         },
         {Choice::denyWithNote("no"), Choice::denyWithNote("no")}},
    };
    for (const Case& c : cases) {
        choices.clear();
        c.act(show(c.always));
        EXPECT_EQ(choices, c.expected) << c.what;
    }
}

TEST_F(PermissionCardTest, ClicksBeforeTheCardHasSettledAreIgnored) {
    struct Case {
        const char* what;
        double wait;
        bool entering;
        bool reshown;
        std::size_t answers;
    } cases[] = {
        {"at once", 0, false, false, 0},
        {"0.4 s after it appeared", 0.4, false, false, 0},
        {"0.5 s after it appeared", 0.5, false, false, 1},
        {"while it still slides in", 5, true, false, 0},
        {"right after it came back on screen", 5, false, true, 0},
    };
    for (const Case& c : cases) {
        choices.clear();
        show({}, listFiles, 1, "app", false);
        now += c.wait;
        card->setEntering(c.entering);
        if (c.reshown) {
            card->hide();
            card->show();
        }
        click(card->rows().at(0));
        click(card->rows().at(1));
        EXPECT_EQ(choices.size(), c.answers) << c.what;
        EXPECT_EQ(card->writingNote(), c.answers > 0) << c.what << ": the deny row too";
    }

    // Once settled, the same card answers.
    show({}, listFiles, 0, "app", false);
    click(card->rows().at(0));
    EXPECT_TRUE(choices.empty());
    now += 0.6;
    click(card->rows().at(0));
    EXPECT_EQ(choices, std::vector<Choice>{Choice::allow()});
}

TEST_F(PermissionCardTest, RowsAreNumberedWithoutGaps) {
    show();
    EXPECT_EQ(rowTitles(), (std::vector<QString>{"Yes", denyTitle}));
    show(alwaysLs);
    EXPECT_EQ(rowTitles(), (std::vector<QString>{"Yes", alwaysLs, denyTitle}));
    for (std::size_t i = 0; i < card->rows().size(); ++i) {
        EXPECT_EQ(card->rows()[i]->number(), static_cast<int>(i) + 1);
        EXPECT_EQ(card->rows()[i]->prominent(), i == 0);
    }
    EXPECT_EQ(card->header()->title(), "Permission request");
    EXPECT_EQ(card->tint(), Theme::danger());
    ASSERT_NE(card->fnHint(), nullptr);
    EXPECT_EQ(card->fnHint()->text(), QString::fromUtf8("Hold fn and say “allow” or “deny”"));
}

TEST_F(PermissionCardTest, TheFootHintTeachesFnOrTheHotKeysThatStandInForIt) {
    const struct {
        bool fnReady;
        QString key;
        QString text;
    } cases[] = {
        {true, "fn", QString::fromUtf8("Hold fn and say “allow” or “deny”")},
        {false, "Ctrl+Alt+Super", "+Y allows, +N denies"},
    };
    for (const auto& c : cases) {
        mount(std::make_unique<PermissionCard>(
                  "app", listFiles, 0,
                  PermissionCard::permissionWording("Claude", alwaysLs, c.fnReady)),
              true);
        ASSERT_NE(card->fnHint(), nullptr);
        EXPECT_EQ(card->fnHint()->key(), c.key);
        EXPECT_EQ(card->fnHint()->text(), c.text);
        FnHint whole(c.text, nullptr, c.key);
        whole.resize(0, 0); // unlaid, it asks for its natural width
        EXPECT_LE(whole.sizeHint().width(), card->fnHint()->width())
            << "the hint is shown whole: " << c.key.toStdString();
    }
}

TEST_F(PermissionCardTest, TheDenyRowOpensTheNoteOnceAndKeepsItsText) {
    show();
    QSignalSpy heights(card.get(), &PermissionCard::heightChanged);
    const int closedHeight = card->height();
    EXPECT_EQ(card->noteField(), nullptr);
    click(card->rows().at(1));
    ASSERT_TRUE(card->writingNote());
    NoteField* field = card->noteField();
    EXPECT_EQ(field->placeholder(), "What should Claude do instead? (optional)");
    EXPECT_EQ(QApplication::focusWidget(), nullptr) << "the field does not take the focus itself";
    now += PermissionCard::noteSpring.settlingSeconds();
    card->advanceNote();
    EXPECT_EQ(card->height(), closedHeight + PermissionCard::spacing + field->sizeHint().height());
    const auto grown = heights.count();

    QTest::keyClicks(field->lineEdit(), "try again");
    click(card->rows().at(1));
    EXPECT_EQ(card->noteField(), field);
    EXPECT_EQ(field->text(), "try again");
    EXPECT_EQ(card->note(), "try again");
    EXPECT_TRUE(choices.empty());
    EXPECT_EQ(heights.count(), grown);
}

TEST_F(PermissionCardTest, LayoutFollowsTheContent) {
    // Without a detail the rows follow the command box directly.
    show({}, {"Bash", "ls", {}, {}, "ls"});
    EXPECT_EQ(card->detailText(), nullptr);
    EXPECT_EQ(card->rows().front()->y(),
              card->commandBox()->geometry().bottom() + 1 + PermissionCard::spacing);
    EXPECT_EQ(card->width(), 360);
    EXPECT_EQ(card->sizeHint(), card->size());
    EXPECT_EQ(card->fnHint()->geometry().bottom() + 1 + PermissionCard::padding, card->height());

    // Long texts are cut: the project to one line, the detail to two.
    const std::string longText(600, 'x');
    show({}, {"Bash", "ls", std::string(80, ' ') + longText, {}, "ls"}, 3,
         QString::fromStdString(longText));
    ASSERT_NE(card->detailText(), nullptr);
    EXPECT_EQ(card->detailText()->y(),
              card->commandBox()->geometry().bottom() + 1 + PermissionCard::spacing);
    EXPECT_EQ(card->projectText()->shownLines().size(), 1u);
    EXPECT_TRUE(card->projectText()->shownLines().back().endsWith(QChar(0x2026)));
    EXPECT_EQ(card->detailText()->shownLines().size(), 2u);
    EXPECT_TRUE(card->detailText()->shownLines().back().endsWith(QChar(0x2026)));
    EXPECT_EQ(card->header()->queuedText(), "+3 queued");
}

TEST_F(PermissionCardTest, AgentTextIsShownLiterallyAndCleaned) {
    // The detail, project, tool and always label cannot hide or reorder text with control or
    // bidirectional-format characters.
    const bridge::ToolCall tool{
        "Bash\u200B", "rm -rf ~/\u202Etxt.exe\r", "Tidy \u202Eup\u202C <b>now</b>", {}, {}};
    show("Yes, and don't ask again for Bash(\u2066rm:*\u2069)", tool, 0, "my\u200Fapp\x1b[0m");
    EXPECT_EQ(card->detailText()->text(), "Tidy up <b>now</b>");
    EXPECT_EQ(card->projectText()->text(), "myapp[0m");
    EXPECT_EQ(card->toolChip()->name(), "Bash");
    EXPECT_EQ(card->commandBox()->text(), "rm -rf ~/txt.exe");
    EXPECT_EQ(card->rows().at(1)->title(), "Yes, and don't ask again for Bash(rm:*)");
}

TEST_F(PermissionCardTest, TheNoteFieldTakesTheKeyboardOnlyWhenClickedAndGivesItBackOnSend) {
    show();
    std::vector<std::string> log;
    QObject::connect(card.get(), &PermissionCard::wantsKeyboard,
                     [&](bool wanted) { log.push_back(wanted ? "keyboard" : "no keyboard"); });
    QObject::connect(card.get(), &PermissionCard::answered,
                     [&](const Choice&) { log.push_back("answered"); });
    click(card->rows().at(1));
    EXPECT_TRUE(log.empty()) << "opening the note does not take the keyboard";
    click(card->noteField()->lineEdit());
    EXPECT_TRUE(card->keyboardWanted());
    QTest::keyClick(card->noteField()->lineEdit(), Qt::Key_Return);
    EXPECT_EQ(log, (std::vector<std::string>{"keyboard", "no keyboard", "answered"}));
    EXPECT_FALSE(card->keyboardWanted());
}
