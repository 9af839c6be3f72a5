/*
 * Sorts a tool request into questions, a plan or a plain permission, from the tool's name and its
 * raw JSON input. AskKind::init makes the choice and reads the questions, while
 * ClaudeQuestion::initJSON reads a single one and says whether it is usable. Bad input raises no
 * error but leads to a simpler kind or an emptier value, so a request still gets an answer it can
 * be shown with.
 */
#include "bridge/AskKind.h"

#include <gtest/gtest.h>

using namespace pelu::bridge;

namespace {
// The text is wrapped without being parsed, which lets the cases pass in broken JSON.
std::optional<JSONBlob> blob(std::string text) {
    return JSONBlob{std::move(text)};
}

// Options and header swap places between the parameters and the fields of ClaudeQuestion, so a
// call can give options without naming a header.
ClaudeQuestion question(std::string text, std::vector<ClaudeQuestion::Option> options = {},
                        std::optional<std::string> header = {}, bool multi = false) {
    return {std::move(text), std::move(header), std::move(options), multi};
}
} // namespace

TEST(AskKind, ReadsQuestionsPlansAndPermissions) {
    struct Case {
        std::string tool;
        std::optional<JSONBlob> input;
        AskKind expected;
    };
    // Damage is handled at two levels. An object lacking a usable question or label is skipped by
    // itself, so A, 2, C gives A and C; an element that is no object, such as "B", voids its whole
    // list. Voided questions mean a permission, voided options only an empty list. Fields of the
    // wrong type count as absent: "true" as a string does not set multiSelect. Tool names match
    // with their case, and ExitPlanMode stays a plan even without input, with empty text.
    const Case cases[] = {
        {"AskUserQuestion", std::nullopt, AskKind::permissionAsk()},
        {"AskUserQuestion", blob("not json"), AskKind::permissionAsk()},
        {"AskUserQuestion", blob(R"([{"question":"Q"}])"), AskKind::permissionAsk()},
        {"AskUserQuestion", blob(R"({"questions":[{"header":"H"},{"question":1}]})"),
         AskKind::permissionAsk()},
        {"AskUserQuestion", blob(R"({"questions":[{"question":"A"},"B"]})"),
         AskKind::permissionAsk()},
        {"AskUserQuestion", blob(R"({"questions":[]})"), AskKind::permissionAsk()},
        {"AskUserQuestion",
         blob(R"({"questions":[{"question":"A"},{"question":2},{"question":"C"}]})"),
         AskKind::questionsAsk({question("A"), question("C")})},
        {"AskUserQuestion",
         blob(R"({"questions":[{"question":"Pick","header":"Stack","multiSelect":true,
                 "options":[{"label":"Qt","description":"Widgets"},{"description":"no label"},
                            {"label":"GTK","description":5}]}]})"),
         AskKind::questionsAsk(
             {question("Pick", {{"Qt", "Widgets"}, {"GTK", std::nullopt}}, "Stack", true)})},
        {"AskUserQuestion", blob(R"({"questions":[{"question":"Q","multiSelect":"true","header":3,
                 "options":[{"description":"d"}]}]})"),
         AskKind::questionsAsk({question("Q")})},
        {"AskUserQuestion",
         blob(R"({"questions":[{"question":"Q","options":[{"label":"a"},"b"]}]})"),
         AskKind::questionsAsk({question("Q")})},
        {"askuserquestion", blob(R"({"questions":[{"question":"Q"}]})"), AskKind::permissionAsk()},
        {"ExitPlanMode", blob(R"({"plan":"1. Build\n2. Test"})"),
         AskKind::planAsk("1. Build\n2. Test")},
        {"ExitPlanMode", blob(R"({"plan":7})"), AskKind::planAsk("")},
        {"ExitPlanMode", blob("{}"), AskKind::planAsk("")},
        {"ExitPlanMode", std::nullopt, AskKind::planAsk("")},
        {"exitplanmode", blob(R"({"plan":"x"})"), AskKind::permissionAsk()},
        {"Bash", blob(R"({"command":"ls"})"), AskKind::permissionAsk()},
    };
    for (const Case& c : cases) {
        // The input may be absent, so it is checked before its text is read for the failure
        // message.
        EXPECT_EQ(AskKind::init(c.tool, c.input), c.expected)
            << c.tool << " " << (c.input ? c.input->data : "<none>");
    }
}

TEST(AskKind, Equality) {
    EXPECT_EQ(AskKind::planAsk(""), AskKind::planAsk(""));
    EXPECT_NE(AskKind::planAsk(""), AskKind::permissionAsk());
    EXPECT_NE(AskKind::planAsk("a"), AskKind::planAsk("A"));
    // A missing description and an empty one are different values and must not compare equal.
    EXPECT_NE(AskKind::questionsAsk({question("Q", {{"a", std::nullopt}})}),
              AskKind::questionsAsk({question("Q", {{"a", ""}})}));
}

TEST(ClaudeQuestion, RefusesWhatIsNoQuestion) {
    EXPECT_EQ(ClaudeQuestion::initJSON(Json::object()), std::nullopt);
    EXPECT_EQ(ClaudeQuestion::initJSON(Json::parse(R"({"header":"H"})")), std::nullopt);
    EXPECT_EQ(ClaudeQuestion::initJSON(Json::parse(R"({"question":null})")), std::nullopt);
    // Empty text is still a question; only a missing or non-string value is refused.
    EXPECT_EQ(ClaudeQuestion::initJSON(Json::parse(R"({"question":""})")), question(""));
}
