#include "orb/AskCard.h"

#include "CardTestSupport.h"
#include "core/Defaults.h"
#include "core/Pelu.h"
#include "orb/Theme.h"
#include "support/EventLoop.h"

#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QTextEdit>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <sys/socket.h>
#include <unistd.h>

using namespace pelu;
using namespace pelu::orb;
using bridge::Agent;
using bridge::AskKind;
using bridge::Choice;

namespace {

// The hook's end of a held connection: everything the app wrote before closing.
std::string drain(int fd) {
    std::string bytes;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
        bytes.append(buffer, static_cast<size_t>(n));
    return bytes;
}

using pelu::test::click;

const std::string lsRule =
    R"([{"behavior":"allow","destination":"localSettings","rules":[{"ruleContent":"ls:*","toolName":"Bash"}],"type":"addRules"}])";

// The model on a hand-driven clock with asks whose replies are real socket pairs, and ask cards
// on a hand-driven steady clock.
class AskCardTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::remove(core::Defaults::standardFile());
        core::Defaults::standard().reload();
        core::PeluServices services;
        services.now = [] { return bridge::timeFromSeconds(1'800'000'000); };
        model = std::make_unique<core::Pelu>(std::move(services));
    }

    void TearDown() override {
        cards.clear();
        model->setAsks({});
        for (int fd : hookEnds)
            ::close(fd);
    }

    // Queues an ask of `kind` whose reply writes to a socket this test reads.
    core::PermissionAsk queue(AskKind kind, std::optional<std::string> suggestions = {},
                              Agent agent = Agent::claude,
                              bridge::ToolCall tool = {"Bash", "ls -la", {}, {}, "ls -la"}) {
        int fds[2];
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
        hookEnds.push_back(fds[1]);
        core::PermissionAsk ask;
        ask.session = {"s" + std::to_string(hookEnds.size()), agent};
        ask.project = "app";
        ask.tool = std::move(tool);
        if (suggestions)
            ask.suggestions = bridge::JSONBlob{*suggestions};
        ask.input = bridge::JSONBlob{R"({"command":"ls -la"})"};
        ask.kind = std::move(kind);
        ask.reply = bridge::PermissionReply::adopt(fds[0], agent);
        core::AskQueue asks = model->asks();
        asks.push_back(ask);
        model->setAsks(asks);
        return ask;
    }

    // The card for the front ask, as the overlay shows it: on screen and settled.
    AskCard& front(bool settle = true) {
        const core::AskQueue& asks = model->asks();
        cards.push_back(
            std::make_unique<AskCard>(asks.front(), static_cast<int>(asks.size()) - 1, *model));
        AskCard& card = *cards.back();
        card.guard().setClock([this] { return now; });
        card.show();
        if (settle)
            now += ClickGuard::settleSeconds;
        return card;
    }

    // Lets the card's answer reach the model.
    void settle() { QCoreApplication::processEvents(); }

    double now = 50;
    std::unique_ptr<core::Pelu> model;
    std::vector<std::unique_ptr<AskCard>> cards;
    std::vector<int> hookEnds;
};

} // namespace

TEST_F(AskCardTest, EachCardsAnswersReachTheAgent) {
    using Act = std::function<void(AskCard&)>;
    const auto row = [](int index) -> Act {
        return [index](AskCard& c) { click(c.card().rows().at(index)); };
    };
    const auto note = [](int index, const char* text) -> Act {
        return [index, text](AskCard& c) {
            click(c.card().rows().at(index));
            QTest::keyClicks(c.card().noteField()->lineEdit(), text);
            QTest::keyClick(c.card().noteField()->lineEdit(), Qt::Key_Return);
        };
    };
    const auto planRow = [](int index) -> Act {
        return [index](AskCard& c) { click(c.planCard()->rows().at(index)); };
    };
    const auto planNote = [](const char* text) -> Act {
        return [text](AskCard& c) {
            click(c.planCard()->rows().at(1));
            QTest::keyClicks(c.planCard()->noteField()->lineEdit(), text);
            QTest::keyClick(c.planCard()->noteField()->lineEdit(), Qt::Key_Return);
        };
    };
    const AskKind question = AskKind::questionsAsk(
        {{"Which database?", "DB", {{"Postgres", "relational"}, {"SQLite", {}}}, false}});
    const AskKind twoQuestions = AskKind::questionsAsk(
        {{"Which database?", "DB", {{"Postgres", "relational"}, {"SQLite", {}}}, false},
         {"Which tables?", {}, {{"users", {}}, {"orders", {}}}, true}});
    struct Case {
        const char* what;
        AskKind kind;
        std::optional<std::string> suggestions;
        Act act;
        std::string status;
        std::vector<std::string> bodyHas;
    } cases[] = {
        {"permission: Yes", AskKind::permissionAsk(), {}, row(0), "200", {R"("behavior":"allow")"}},
        {"permission: always",
         AskKind::permissionAsk(),
         lsRule,
         row(1),
         "200",
         {R"("behavior":"allow")", R"("ruleContent":"ls:*")"}},
        {"permission: denied with a note",
         AskKind::permissionAsk(),
         lsRule,
         note(2, "use find"),
         "200",
         {R"("behavior":"deny")", "use find"}},
        {"permission: an empty note is a plain deny",
         AskKind::permissionAsk(),
         {},
         note(1, ""),
         "200",
         {R"("behavior":"deny")", "Denied from Pelu."}},
        {"plan: start building",
         AskKind::planAsk("1. Build it"),
         {},
         planRow(0),
         "200",
         {R"("behavior":"allow")"}},
        {"plan: keep planning with a note",
         AskKind::planAsk("1. Build it"),
         {},
         planNote("smaller steps"),
         "200",
         {R"("behavior":"deny")", "smaller steps"}},
        {"question: left to the terminal",
         question,
         {},
         [](AskCard& c) { click(c.questionCard()->terminalButton()); },
         "204",
         {}},
        {"question: a pick answers",
         question,
         {},
         [](AskCard& c) { click(c.questionCard()->optionRows(0).at(1)); },
         "200",
         {R"("behavior":"allow")", R"("Which database?":"SQLite")"}},
        {"question: a typed answer",
         question,
         {},
         [](AskCard& c) {
             QLineEdit* other = c.questionCard()->otherField(0);
             click(other);
             QTest::keyClicks(other, "DuckDB");
             QTest::keyClick(other, Qt::Key_Return);
         },
         "200",
         {R"("Which database?":"DuckDB")"}},
        {"questions: picks and Send",
         twoQuestions,
         {},
         [](AskCard& c) {
             QuestionCard& q = *c.questionCard();
             click(q.optionRows(0).at(0));
             click(q.optionRows(1).at(1));
             click(q.optionRows(1).at(0));
             click(q.sendButton());
         },
         "200",
         {R"("Which database?":"Postgres")", R"("Which tables?":"users, orders")"}},
    };
    for (const Case& c : cases) {
        queue(c.kind, c.suggestions);
        AskCard& card = front();
        c.act(card);
        EXPECT_EQ(model->asks().size(), 1u) << c.what << ": the model is told after the click";
        settle();
        EXPECT_TRUE(model->asks().empty()) << c.what;
        const std::string written = drain(hookEnds.back());
        EXPECT_TRUE(written.starts_with("HTTP/1.1 " + c.status)) << c.what << ": " << written;
        for (const std::string& part : c.bodyHas)
            EXPECT_NE(written.find(part), std::string::npos) << c.what << ": " << written;
    }
}

TEST_F(AskCardTest, ItsSignalsCarryTheChoiceAndTheLeaving) {
    queue(AskKind::planAsk("x"));
    AskCard& card = front();
    QSignalSpy answered(&card, &AskCard::answered);
    QSignalSpy left(&card, &AskCard::leftToTerminal);
    click(card.planCard()->rows().at(0));
    settle();
    ASSERT_EQ(answered.count(), 1);
    EXPECT_EQ(answered.at(0).at(0).value<Choice>(), Choice::allow());
    EXPECT_EQ(left.count(), 0);

    queue(AskKind::questionsAsk({{"Go?", {}, {{"Yes", {}}}, false}}));
    AskCard& next = front();
    QSignalSpy answeredNext(&next, &AskCard::answered);
    QSignalSpy leftNext(&next, &AskCard::leftToTerminal);
    click(next.questionCard()->terminalButton());
    settle();
    EXPECT_EQ(leftNext.count(), 1);
    EXPECT_EQ(answeredNext.count(), 0);
}

TEST_F(AskCardTest, TheNextCardIgnoresClicksUntilItHasSettled) {
    // Two asks queued: the user answers the first; the click that follows lands on the next
    // card as it appears and must not allow a request nobody has seen.
    queue(AskKind::permissionAsk());
    queue(AskKind::permissionAsk());
    AskCard& first = front();
    EXPECT_EQ(first.card().header()->queuedText(), "+1 queued");
    click(first.card().rows().at(0));
    settle();
    ASSERT_EQ(model->asks().size(), 1u);

    AskCard& second = front(false);
    second.setEntering(true);
    click(second.card().rows().at(0));
    now += 1;
    click(second.card().rows().at(0));
    settle();
    EXPECT_EQ(model->asks().size(), 1u) << "clicks during the entrance are ignored";
    second.setEntering(false);
    click(second.card().rows().at(0));
    settle();
    EXPECT_TRUE(model->asks().empty());

    // A double-click on a settled card answers once: its second click is not an answer to
    // whatever comes next.
    queue(AskKind::permissionAsk());
    AskCard& third = front();
    QSignalSpy answered(&third, &AskCard::answered);
    QTest::mouseClick(third.card().rows().at(0), Qt::LeftButton);
    QTest::mouseDClick(third.card().rows().at(0), Qt::LeftButton);
    QTest::mouseRelease(third.card().rows().at(0), Qt::LeftButton);
    settle();
    EXPECT_EQ(answered.count(), 1);
}

TEST_F(AskCardTest, AnAnswerForAnAskThatHasGoneIsDropped) {
    const auto reply = queue(AskKind::permissionAsk()).reply;
    AskCard& card = front();
    QSignalSpy answered(&card, &AskCard::answered);
    click(card.card().rows().at(0));
    model->removeAsk(model->asks().front()); // answered elsewhere meanwhile, say by hot key
    settle();
    EXPECT_EQ(answered.count(), 0);
    EXPECT_TRUE(reply->isOpen()) << "nothing was written for the card";
}

TEST_F(AskCardTest, TheCardMayBeDeletedAsSoonAsTheModelIsTold) {
    // An owner that replaces the card the moment the ask leaves the queue.
    queue(AskKind::permissionAsk());
    AskCard* card = new AskCard(model->asks().front(), 0, *model);
    card->guard().setClock([this] { return now; });
    card->show();
    now += 1;
    QObject owner;
    QObject::connect(model.get(), &core::Pelu::asksChanged, &owner, [&] {
        delete card;
        card = nullptr;
    });
    QTest::mouseClick(card->card().rows().at(0), Qt::LeftButton);
    settle();
    EXPECT_EQ(card, nullptr);
    EXPECT_TRUE(model->asks().empty());
}

TEST_F(AskCardTest, APermissionCardTeachesWhatWorksWithTheKeyboardsThere) {
    for (const bool fnReady : {true, false}) {
        model->setFnReady(fnReady);
        queue(AskKind::permissionAsk());
        ASSERT_NE(front().card().fnHint(), nullptr);
        EXPECT_EQ(front().card().fnHint()->key(), fnReady ? "fn" : "Ctrl+Alt+Super");
        model->setAsks({});
    }
}

TEST_F(AskCardTest, ChoosesTheCardByKind) {
    queue(AskKind::permissionAsk(), lsRule, Agent::codex);
    AskCard& permission = front();
    ASSERT_NE(permission.permissionCard(), nullptr);
    EXPECT_EQ(permission.planCard(), nullptr);
    EXPECT_EQ(permission.questionCard(), nullptr);
    EXPECT_EQ(permission.tint(), Theme::danger());
    EXPECT_EQ(permission.card().rows().size(), 3u);
    EXPECT_EQ(permission.card().rows().at(1)->title(), "Yes, and don't ask again for ls:*");
    EXPECT_EQ(permission.card().rows().at(2)->title(), "No, and tell Codex what to do differently");
    EXPECT_EQ(permission.sizeHint().width(), 360);
    model->setAsks({});

    // No suggestions, or unreadable ones: no always row.
    for (std::optional<std::string> suggestions : {std::optional<std::string>(), {"[]"}, {"{"}}) {
        queue(AskKind::permissionAsk(), suggestions);
        EXPECT_EQ(front().card().rows().size(), 2u) << suggestions.value_or("none");
        model->setAsks({});
    }

    queue(AskKind::planAsk(""), {}, Agent::codex);
    queue(AskKind::planAsk("later"));
    AskCard& plan = front();
    ASSERT_NE(plan.planCard(), nullptr);
    EXPECT_EQ(plan.permissionCard(), nullptr);
    EXPECT_EQ(plan.tint(), Theme::violet());
    EXPECT_EQ(plan.planCard()->planView()->toPlainText(), "Codex's plan is in the terminal.");
    EXPECT_EQ(plan.planCard()->projectText()->text(), "app");
    EXPECT_EQ(plan.planCard()->header()->queuedText(), "+1 queued");
    plan.setWaiting(0);
    EXPECT_EQ(plan.planCard()->header()->queuedText(), "");
    EXPECT_EQ(plan.size(), plan.planCard()->size());
    model->setAsks({});

    queue(AskKind::questionsAsk(
              {{"Which database?", "DB", {{"Postgres", "relational"}, {"SQLite", {}}}, false},
               {"Why?", {}, {}, true}}),
          {}, Agent::gemini);
    AskCard& question = front();
    ASSERT_NE(question.questionCard(), nullptr);
    EXPECT_EQ(question.permissionCard(), nullptr);
    EXPECT_EQ(question.tint(), Theme::accent());
    EXPECT_EQ(question.questionCard()->header()->title(), "Question from Gemini");
    EXPECT_EQ(question.questionCard()->questions(), question.ask().kind.questions);
    EXPECT_EQ(question.size(), question.questionCard()->size());
}

TEST_F(AskCardTest, TheKeyboardWishAndTheGrowingNoteReachTheOwner) {
    // The plan card's note grows the card; the click into it asks for the keyboard.
    queue(AskKind::planAsk("plan"));
    AskCard& card = front();
    QSignalSpy wants(&card, &AskCard::wantsKeyboard);
    QSignalSpy sizes(&card, &AskCard::sizeChanged);
    const QSize before = card.size();
    click(card.planCard()->rows().at(1));
    now += PlanCard::noteSpring.settlingSeconds();
    card.planCard()->advanceNote();
    ASSERT_GE(sizes.count(), 1);
    EXPECT_GT(card.height(), before.height());
    EXPECT_EQ(card.sizeHint(), card.size());
    click(card.planCard()->noteField()->lineEdit());
    ASSERT_EQ(wants.count(), 1);
    EXPECT_TRUE(wants.at(0).at(0).toBool());
    EXPECT_TRUE(card.keyboardWanted());
    model->setAsks({});

    // The question card's "Other…" field, the same.
    queue(AskKind::questionsAsk({{"Go?", {}, {{"Yes", {}}}, false}}));
    AskCard& question = front();
    QSignalSpy questionWants(&question, &AskCard::wantsKeyboard);
    EXPECT_FALSE(question.keyboardWanted());
    click(question.questionCard()->otherField(0));
    ASSERT_EQ(questionWants.count(), 1);
    EXPECT_TRUE(question.keyboardWanted());
}
