/*
 * Drives a question card the way a user would, with clicks and keys on its rows, fields and
 * buttons, and checks what it sends, what it shows and how it is laid out. Each test puts up its
 * card through the fixture's show, which hands over a card that already reacts to clicks unless
 * settle is false. Answers gather in choices, and skips counts the asks left to the terminal. Both
 * outlive a card, so a test that counts them for several cards clears them in between. The large
 * table is made of steps, small functions that look up their widgets only when run on a card.
 */
#include "orb/QuestionCard.h"

#include "CardTestSupport.h"
#include "orb/Theme.h"

#include <QApplication>
#include <QLineEdit>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>
#include <limits>
#include <memory>

using namespace pelu;
using namespace pelu::orb;
using bridge::Choice;
using bridge::ClaudeQuestion;

namespace {

using pelu::test::click;

// The options get empty descriptions. Without a header argument the question has none, and the
// card then shows no chip for it.
ClaudeQuestion question(std::string text, std::vector<std::string> labels, bool multi = false,
                        std::optional<std::string> header = {}) {
    ClaudeQuestion q{std::move(text), std::move(header), {}, multi};
    // labels was passed by value, so its strings can be moved out without touching the caller's.
    for (std::string& label : labels)
        q.options.push_back({std::move(label), {}});
    return q;
}

const ClaudeQuestion single = question("Which one?", {"A", "B"});
const ClaudeQuestion multiple = question("Which ones?", {"A", "B", "C"}, true);
const ClaudeQuestion second = question("Why?", {"Speed", "Cost"});

// Each entry maps a question's full text to its answer: the picked label, several labels joined
// with ", ", or the trimmed typed text.
Choice answers(std::map<std::string, std::string> map) {
    return Choice::withAnswers(std::move(map));
}

// A question card on screen (offscreen) on a hand-driven clock, its answers and skips collected.
class QuestionCardTest : public test::CardFixture<QuestionCard> {
protected:
    // mount takes over the card; the returned reference and the fixture's own card then stand for
    // the same one. Skips are connected here for each new card, as a connection belongs to one
    // card only.
    QuestionCard& show(std::vector<ClaudeQuestion> questions, int waiting = 0,
                       const QString& agent = "Claude", bool settle = true) {
        QuestionCard& shown = mount(
            std::make_unique<QuestionCard>("app", agent, std::move(questions), waiting), settle);
        QObject::connect(&shown, &QuestionCard::skipped, [this] { ++skips; });
        return shown;
    }

    int skips = 0;
};

// What the user does on the card, step by step.
using Step = std::function<void(QuestionCard&)>;

// The row is looked up when the step runs, so steps can be listed before there is a card. Both
// indexes count from 0, although the numbers shown on the rows count from 1.
Step pick(std::size_t q, std::size_t option) {
    return [q, option](QuestionCard& c) { click(c.optionRows(q).at(option)); };
}

// The click puts the cursor in the field, and the keys add to what it already holds. Only the
// pointer is kept, so text has to outlive the step, as a string literal does.
Step type(std::size_t q, const char* text) {
    return [q, text](QuestionCard& c) {
        click(c.otherField(q));
        QTest::keyClicks(c.otherField(q), QString::fromUtf8(text));
    };
}

// The key goes straight to the field without a click, so it also reaches a field that nobody has
// typed in.
Step pressReturn(std::size_t q) {
    return [q](QuestionCard& c) { QTest::keyClick(c.otherField(q), Qt::Key_Return); };
}

// How opaque the card's own drawing is at `point` (the surface behind it is left out).
qreal drawnAlpha(QWidget& card, QPoint point) {
    // The image has the card's size and starts transparent, so point is in the card's coordinates
    // and the alpha read back comes from the drawing alone. Leaving out DrawWindowBackground keeps
    // the background from adding to it.
    QImage image(card.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    card.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image.pixelColor(point).alphaF();
}

// Fits only cards that have a Send button, those with a multiple-answer question or with more than
// one question; for the others sendButton is null.
const Step send = [](QuestionCard& c) { click(c.sendButton()); };
const Step terminal = [](QuestionCard& c) { click(c.terminalButton()); };

} // namespace

// A single-answer question standing alone sends on the pick; a multiple-answer question does not,
// and two questions send only when both have an answer. Typed text is trimmed and goes before the
// picks: after picking B, typing " mine " sends "mine", but typing blanks sends "B". Options are
// chosen by label, so picking the third of A, B, A takes both A's and gives "A, A".
TEST_F(QuestionCardTest, PicksTypedAnswersAndSendProduceTheirChoices) {
    struct Case {
        const char* what;
        std::vector<ClaudeQuestion> questions;
        std::vector<Step> steps;
        // Holds the choices in the order they are sent, so a repeated or extra answer fails as
        // well as a wrong one. An empty list means that nothing may be sent.
        std::vector<Choice> expected;
        int skips = 0;
    } cases[] = {
        {"one single-answer question: a pick answers at once",
         {single},
         {pick(0, 1)},
         {answers({{"Which one?", "B"}})}},
        {"picking the picked option again answers again",
         {single},
         {pick(0, 0), pick(0, 0)},
         {answers({{"Which one?", "A"}}), answers({{"Which one?", "A"}})}},
        {"a typed answer goes with Return",
         {single},
         {type(0, "x"), pressReturn(0)},
         {answers({{"Which one?", "x"}})}},
        {"a typed answer is trimmed",
         {single},
         {type(0, "  in memory  "), pressReturn(0)},
         {answers({{"Which one?", "in memory"}})}},
        {"blanks alone are no answer", {single}, {type(0, "   "), pressReturn(0)}, {}},
        {"several answers come in the options' order",
         {multiple},
         {pick(0, 2), pick(0, 0), send},
         {answers({{"Which ones?", "A, C"}})}},
        {"picks alone do not send a multiple-answer question", {multiple}, {pick(0, 1)}, {}},
        {"unpicked again, Send does nothing",
         {multiple},
         {pick(0, 2), pick(0, 0), pick(0, 2), pick(0, 0), send},
         {}},
        {"a pick clears what was typed",
         {multiple},
         {type(0, "mine"), pick(0, 1), send},
         {answers({{"Which ones?", "B"}})}},
        {"typing after a pick: the typed text wins",
         {multiple},
         {pick(0, 1), type(0, " mine "), send},
         {answers({{"Which ones?", "mine"}})}},
        {"typed blanks after a pick leave the pick as the answer",
         {multiple},
         {pick(0, 1), type(0, "  "), send},
         {answers({{"Which ones?", "B"}})}},
        {"two questions, one answered: neither Send nor Return sends",
         {single, second},
         {pick(0, 0), send, pressReturn(0), pressReturn(1)},
         {}},
        {"two questions, a pick and a typed answer",
         {single, second},
         {pick(0, 0), type(1, "taste"), pressReturn(1)},
         {answers({{"Which one?", "A"}, {"Why?", "taste"}})}},
        {"two questions, both picked, then Send",
         {single, second},
         {pick(1, 1), pick(0, 1), send},
         {answers({{"Which one?", "B"}, {"Why?", "Cost"}})}},
        {"the terminal takes the ask whatever was picked",
         {multiple},
         {pick(0, 0), type(0, "typed"), terminal},
         {},
         1},
        {"options with the same label go together",
         {question("Twice?", {"A", "B", "A"}, true)},
         {pick(0, 2), send},
         {answers({{"Twice?", "A, A"}})}},
        {"a question without options is answered by typing",
         {question("Name?", {}, true), second},
         {type(0, "Pelu"), pick(1, 0), send},
         {answers({{"Name?", "Pelu"}, {"Why?", "Speed"}})}},
    };
    for (const Case& c : cases) {
        // Both belong to the fixture and would otherwise carry over from the case before.
        choices.clear();
        skips = 0;
        QuestionCard& shown = show(c.questions);
        for (const Step& step : c.steps)
            step(shown);
        EXPECT_EQ(choices, c.expected) << c.what;
        EXPECT_EQ(skips, c.skips) << c.what;
    }
}

TEST_F(QuestionCardTest, SendIsShownWhereAPickCannotAnswerAndDimmedUntilComplete) {
    // A lone single-answer question gets no Send, even when it has no options: a pick sends at
    // once, and typed text goes with Return.
    show({single});
    EXPECT_EQ(card->sendButton(), nullptr);
    show({question("Empty?", {})});
    EXPECT_EQ(card->sendButton(), nullptr);

    show({multiple});
    ASSERT_NE(card->sendButton(), nullptr);
    EXPECT_FALSE(card->sendButton()->isEnabled());
    EXPECT_DOUBLE_EQ(card->sendOpacity(), QuestionCard::disabledOpacity);
    // Picks toggle in a multiple-answer question: these two clicks pick C and A, and the same two
    // further down take them off again, which leaves no answer.
    click(card->optionRows(0).at(2));
    click(card->optionRows(0).at(0));
    EXPECT_TRUE(card->sendButton()->isEnabled());
    EXPECT_DOUBLE_EQ(card->sendOpacity(), 1.0);
    click(card->optionRows(0).at(2));
    click(card->optionRows(0).at(0));
    EXPECT_FALSE(card->sendButton()->isEnabled());
    EXPECT_DOUBLE_EQ(card->sendOpacity(), QuestionCard::disabledOpacity);
    // The keys add up: the field holds " " here and " x" after the next line, which is an answer
    // once trimmed.
    QTest::keyClicks(card->otherField(0), " ");
    EXPECT_FALSE(card->sendButton()->isEnabled()) << "a blank is no answer";
    QTest::keyClicks(card->otherField(0), "x");
    EXPECT_TRUE(card->sendButton()->isEnabled());
    // Drawn, and at full strength: the capsule's left end covers the (transparent) card.
    HUDButton* button = card->sendButton();
    // The capsule is given in the button's own coordinates, so the button's place in the card is
    // added. The point lies 6 px inside the capsule's left end, half way down.
    const QPoint capsuleEnd =
        button->pos() +
        QPointF(button->capsule().left() + 6, button->capsule().center().y()).toPoint();
    EXPECT_GT(drawnAlpha(*card, capsuleEnd), 0.9);
    // The first click picks B and clears the typed " x"; the second takes B off again, so no
    // answer is left and the button dims. If the pick did not clear the field, the text would keep
    // Send enabled.
    click(card->optionRows(0).at(1));
    click(card->optionRows(0).at(1));
    EXPECT_NEAR(drawnAlpha(*card, capsuleEnd), QuestionCard::disabledOpacity, 0.05);

    // A second question brings Send back even though both take a single answer, and each of the
    // two needs its own answer before it is enabled.
    show({single, second});
    ASSERT_NE(card->sendButton(), nullptr);
    click(card->optionRows(0).at(0));
    EXPECT_FALSE(card->sendButton()->isEnabled());
    click(card->optionRows(1).at(0));
    EXPECT_TRUE(card->sendButton()->isEnabled());
    EXPECT_TRUE(choices.empty()) << "with two questions a pick sends nothing";
}

TEST_F(QuestionCardTest, PicksShowAndTypingKeepsThem) {
    show({multiple});
    // Reads the marks afresh on each call, one for each option of the first question, in the
    // options' order.
    const auto selected = [this] {
        std::vector<bool> marks;
        for (const OptionRow* row : card->optionRows(0))
            marks.push_back(row->selected());
        return marks;
    };
    click(card->optionRows(0).at(2));
    click(card->optionRows(0).at(0));
    EXPECT_EQ(selected(), (std::vector<bool>{true, false, true}));
    // The marks stay although the typed text is now the answer; they count again if the text turns
    // out blank.
    QTest::keyClicks(card->otherField(0), "typed");
    EXPECT_EQ(selected(), (std::vector<bool>{true, false, true})) << "typing keeps the picks";
    // C is already picked, so this click takes its mark off and leaves A alone.
    click(card->optionRows(0).at(2));
    EXPECT_EQ(selected(), (std::vector<bool>{true, false, false}));
    EXPECT_EQ(card->otherField(0)->text(), "") << "a pick or unpick clears the field";

    // A single-answer question moves its one mark.
    show({single, second});
    click(card->optionRows(0).at(0));
    // The second click on B must leave it marked: a single-answer question moves its mark but does
    // not toggle it.
    click(card->optionRows(0).at(1));
    click(card->optionRows(0).at(1));
    EXPECT_FALSE(card->optionRows(0).at(0)->selected());
    EXPECT_TRUE(card->optionRows(0).at(1)->selected());
    EXPECT_FALSE(card->optionRows(1).at(0)->selected()) << "questions keep their own picks";
}

TEST_F(QuestionCardTest, ClicksBeforeTheCardHasSettledAreIgnored) {
    struct Case {
        const char* what;
        // Seconds added to the hand-driven clock once the card is up; the test itself does not
        // wait.
        double wait;
        bool entering;
        bool acts;
    } cases[] = {
        {"at once", 0, false, false},
        {"0.4 s after it appeared", 0.4, false, false},
        {"0.5 s after it appeared", 0.5, false, true},
        {"while it still slides in", 5, true, false},
    };
    for (const Case& c : cases) {
        choices.clear();
        skips = 0;
        // With settle false the card is as new as when it first appears, so the wait and the
        // entering state of the case decide whether it reacts.
        show({single}, 0, "Claude", false);
        // The delay ends somewhere after 0.4 s and no later than 0.5 s, as a click at exactly 0.5
        // s already counts.
        now += c.wait;
        // Sliding in blocks clicks on its own: the last case is 5 s old, far past the delay, and
        // still ignores them.
        card->setEntering(c.entering);
        click(card->optionRows(0).at(0));
        EXPECT_EQ(card->optionRows(0).at(0)->selected(), c.acts) << c.what;
        click(card->terminalButton());
        // A card that reacts gives one choice from the row and one skip from the terminal button,
        // 1 + 1 = 2, so an answer does not switch that button off. Otherwise both stay at 0.
        EXPECT_EQ(choices.size() + static_cast<std::size_t>(skips), c.acts ? 2u : 0u) << c.what;
    }

    // A double-click on an option answers once.
    choices.clear();
    show({single});
    QWidget* row = card->optionRows(0).at(1);
    // Together these calls play a double-click: a full click, then the double-click event and its
    // release. Two separate clicks on the same option answer twice, so the row has to tell the two
    // apart.
    QTest::mouseClick(row, Qt::LeftButton);
    QTest::mouseDClick(row, Qt::LeftButton);
    QTest::mouseRelease(row, Qt::LeftButton);
    EXPECT_EQ(choices, std::vector<Choice>{answers({{"Which one?", "B"}})});
}

TEST_F(QuestionCardTest, AgentTextIsShownCleanedWhileAnswersKeepTheOriginal) {
    const std::string text = "Delete \u2067everything\u2069?";
    // Each text carries a character that is not meant to be seen: isolates around a word of the
    // question, a right-to-left mark before the header, a soft hyphen in the first label and a
    // bell in its description.
    ClaudeQuestion q{text, "\u200FScope", {{"Ye\u00ADs", "sure\x07"}, {"No", ""}}, false};
    // The second question covers the missing header and the numbering, and it makes the picks wait
    // for Send.
    show({q, question("Plain?", {"x"})}, 3, "Gemini");
    EXPECT_EQ(card->header()->title(), "Question from Gemini");
    EXPECT_EQ(card->header()->queuedText(), "+3 queued");
    EXPECT_EQ(QuestionCard::tint(), Theme::accent());
    ASSERT_NE(card->headerChip(0), nullptr);
    EXPECT_EQ(card->headerChip(0)->name(), "Scope");
    EXPECT_EQ(card->headerChip(1), nullptr) << "no header, no chip";
    EXPECT_EQ(card->questionText(0)->text(), "Delete everything?");
    EXPECT_EQ(card->otherField(0)->placeholderText(), QString::fromUtf8("Other…"));
    ASSERT_EQ(card->optionRows(0).size(), 2u);
    EXPECT_EQ(card->optionRows(0)[0]->number(), 1);
    EXPECT_EQ(card->optionRows(0)[1]->number(), 2);
    EXPECT_TRUE(card->optionRows(0)[0]->showsDescription());
    EXPECT_FALSE(card->optionRows(0)[1]->showsDescription()) << "an empty description";
    EXPECT_EQ(card->optionRows(1)[0]->number(), 1) << "each question counts from 1";

    click(card->optionRows(0).at(0));
    click(card->optionRows(1).at(0));
    click(card->sendButton());
    // The question's text and the label come back exactly as they were given, isolates and soft
    // hyphen included. Cleaned text would no longer equal the question that was asked.
    EXPECT_EQ(choices, std::vector<Choice>{answers({{text, "Ye\u00ADs"}, {"Plain?", "x"}})});
}

TEST_F(QuestionCardTest, LayoutFollowsTheContent) {
    // There is no space in these 500 letters, so the text has to break inside the word to reach
    // the three lines expected below.
    const std::string longText(500, 'q');
    show({question("Which?", {"A"}, true, "Head"), question(longText, {"B"})});
    EXPECT_EQ(card->width(), 360);
    EXPECT_EQ(card->sizeHint(), card->size());
    // In the card's coordinates: the questions sit in a scroll area of their own.
    const auto top = [this](QWidget* widget) { return widget->mapTo(card.get(), QPoint()).y(); };
    // True when lower starts exactly gap px under the end of upper: with upper at 40, 20 px high
    // and a gap of 7, lower has to start at 67.
    const auto below = [&top](QWidget* upper, QWidget* lower, int gap) {
        return top(lower) == top(upper) + upper->height() + gap;
    };
    // Inside a block: chip, text, options, field, 7 apart; blocks 12 apart.
    EXPECT_TRUE(below(card->headerChip(0), card->questionText(0), QuestionCard::blockSpacing));
    EXPECT_TRUE(
        below(card->questionText(0), card->optionRows(0).at(0), QuestionCard::blockSpacing));
    EXPECT_TRUE(below(card->optionRows(0).at(0), card->otherField(0), QuestionCard::blockSpacing));
    EXPECT_TRUE(below(card->otherField(0), card->questionText(1), QuestionCard::spacing))
        << "without a header the text follows directly";
    // The first block keeps the wider gap to the project line, although that line does not scroll
    // with the questions.
    EXPECT_TRUE(below(card->projectText(), card->headerChip(0), QuestionCard::spacing));
    // The long question is never cut.
    EXPECT_GE(card->questionText(1)->shownLines().size(), 3u);
    EXPECT_FALSE(card->questionText(1)->shownLines().back().endsWith(QChar(0x2026)));
    // The footer: the terminal button on the left, Send's capsule flush right.
    EXPECT_EQ(card->terminalButton()->x(), QuestionCard::padding);
    // The capsule's right edge is measured from the button's left edge, so both are added to get
    // its place in the card. The button's own right edge may lie elsewhere.
    EXPECT_EQ(qRound(card->sendButton()->geometry().left() + card->sendButton()->capsule().right()),
              QuestionCard::cardWidth - QuestionCard::padding);
    EXPECT_GT(card->terminalButton()->y(),
              top(card->otherField(1)) + card->otherField(1)->height());
    EXPECT_FALSE(card->scrolls()) << "no limit, no scrolling";
    EXPECT_LE(card->sendButton()->geometry().bottom(), card->height());

    // More questions, a taller card.
    const int two = card->height();
    // This call puts up a new card, so the old height had to be read first. Only the third
    // question is new, which makes it the reason for any extra height.
    show({question("Which?", {"A"}, true, "Head"), question(longText, {"B"}), single});
    EXPECT_GT(card->height(), two);
}

TEST_F(QuestionCardTest, TheOtherFieldsTakeTheKeyboardOnlyWhenClicked) {
    show({single, second});
    // Widgets get the keyboard focus only in an active window; without the wait the clicks on the
    // fields below could not be relied on to move it.
    card->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(card.get()));
    // Both signals write to one list, so their order is checked and not just their number.
    std::vector<std::string> log;
    QObject::connect(card.get(), &QuestionCard::wantsKeyboard,
                     [&](bool wanted) { log.push_back(wanted ? "keyboard" : "no keyboard"); });
    QObject::connect(card.get(), &QuestionCard::answered,
                     [&](const Choice&) { log.push_back("answered"); });
    click(card->optionRows(0).at(0));
    EXPECT_TRUE(log.empty()) << "picking does not take the keyboard";
    // No widget has the focus yet, so neither opening the card nor picking gives it to a field.
    EXPECT_EQ(QApplication::focusWidget(), nullptr);

    click(card->otherField(0));
    EXPECT_TRUE(card->keyboardWanted());
    // From one field to the next the keyboard stays.
    click(card->otherField(1));
    EXPECT_EQ(QApplication::focusWidget(), card->otherField(1));
    QTest::keyClicks(card->otherField(1), "why not");
    QTest::keyClick(card->otherField(1), Qt::Key_Return);
    // A single "keyboard" for two fields shows that moving between them signals nothing. Return
    // gives the keyboard back before the answer goes out, so whoever receives the answer finds it
    // already released.
    EXPECT_EQ(log, (std::vector<std::string>{"keyboard", "no keyboard", "answered"}));
    EXPECT_FALSE(card->keyboardWanted());

    // Leaving the window gives it back too.
    click(card->otherField(0));
    // The card still works after its answer, and a click on a field asks for the keyboard again.
    ASSERT_TRUE(card->keyboardWanted());
    card->otherField(0)->clearFocus();
    EXPECT_FALSE(card->keyboardWanted());
}

TEST_F(QuestionCardTest, ManyOptionsScrollWhileTheHeaderAndButtonsStay) {
    std::vector<std::string> labels;
    for (int i = 0; i < 40; ++i)
        labels.push_back("Option " + std::to_string(i));
    show({question("First?", labels, true, "Head"), question("Second?", {"Yes", "No"})});
    // The height without a limit, kept to check at the end that lifting the limit restores it.
    const int natural = card->height();
    EXPECT_FALSE(card->scrolls());

    const int limit = 500;
    card->setHeightLimit(limit);
    EXPECT_EQ(card->height(), limit);
    EXPECT_EQ(card->sizeHint().height(), limit);
    EXPECT_TRUE(card->scrolls());
    // The casts give the list one element type, as the widgets are of different classes.
    for (QWidget* kept :
         {static_cast<QWidget*>(card->header()), static_cast<QWidget*>(card->projectText()),
          static_cast<QWidget*>(card->terminalButton()),
          static_cast<QWidget*>(card->sendButton())}) {
        EXPECT_TRUE(card->rect().contains(kept->geometry())) << kept->metaObject()->className();
        EXPECT_TRUE(kept->isVisible());
    }
    const QWidget* viewport = card->scrollArea()->viewport();
    // The visible part of the questions, in the card's coordinates. The viewport stays in place
    // while its content moves, so the rectangle still holds after scrolling.
    const QRect view(viewport->mapTo(card.get(), QPoint()), viewport->size());
    EXPECT_LE(view.bottom(), card->terminalButton()->y());
    EXPECT_GE(view.top(), card->projectText()->geometry().bottom());

    // Scrolled to the end, the second question's last option and field show, and still answer.
    QScrollBar* bar = card->scrollArea()->verticalScrollBar();
    // Scrolling moves the widgets, so the last field's place is worked out after this line and not
    // before.
    bar->setValue(bar->maximum());
    QWidget* last = card->otherField(1);
    EXPECT_TRUE(view.contains(QRect(last->mapTo(card.get(), QPoint()), last->size())));
    click(card->optionRows(0).at(3));
    click(card->optionRows(1).at(1));
    click(card->sendButton());
    EXPECT_EQ(choices, std::vector<Choice>{answers({{"First?", "Option 3"}, {"Second?", "No"}})});

    // Room enough again: no scrolling.
    card->setHeightLimit(std::numeric_limits<int>::max());
    EXPECT_EQ(card->height(), natural);
    EXPECT_FALSE(card->scrolls());
}
