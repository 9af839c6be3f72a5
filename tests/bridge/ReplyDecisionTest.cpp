/*
 * Follows an answer from the user's choice to the bytes an agent receives. Choice::decision
 * combines the choice with the kind of ask and the JSON that came with it into a ReplyDecision,
 * and ReplyDecision::body turns that into the JSON for one agent. The first two tests check these
 * steps apart with tables, the third runs them in sequence, and the last feeds in text that is not
 * valid UTF-8. Results are compared as exact text, so key order and escaping count.
 */
#include "bridge/ReplyDecision.h"

#include "bridge/Choice.h"

#include <gtest/gtest.h>

using namespace pelu::bridge;

namespace {
// The text is already compact with sorted keys, so the expected permissions can be compared with
// this same string whether or not it is serialized again on the way.
const std::optional<JSONBlob> suggestions =
    JSONBlob{R"([{"behavior":"allow","rules":[{"toolName":"Bash"}],"type":"addRules"}])"};
const std::optional<JSONBlob> planInput = JSONBlob{R"({"plan":"Do it"})"};
const AskKind plan = AskKind::planAsk("Do it");
const AskKind permission = AskKind::permissionAsk();
const AskKind questions = AskKind::questionsAsk({{"Which?", std::nullopt, {}, false}});
} // namespace

TEST(Choice, Decisions) {
    // An empty suggestions or toolInput means that the agent sent none, which is different from
    // sending JSON that can't be decoded.
    struct Case {
        const char* name;
        Choice choice;
        AskKind kind;
        std::optional<JSONBlob> suggestions, toolInput;
        ReplyDecision expected;
    };
    // Trimming covers Unicode spaces and line breaks, and a note with nothing left becomes a plain
    // denial. Allowing a permission drops both the suggestions and the input, while plans and
    // questions must hand the input back, with {} in place of a missing or broken one. New answers
    // replace the whole earlier object, so "old" disappears, and the keys come out sorted: "A/B"
    // before "Which?".
    const Case cases[] = {
        {"blank note denies",
         Choice::denyWithNote(" \n\t\u00a0 \r\n"),
         permission,
         {},
         {},
         ReplyDecision::deny()},
        {"note is trimmed",
         Choice::denyWithNote("\n  use pnpm \t\n"),
         permission,
         {},
         {},
         ReplyDecision::denyWithNote("use pnpm")},
        {"unicode line breaks are trimmed too",
         Choice::denyWithNote("\u2028\u3000 fix it \u0085"),
         permission,
         {},
         {},
         ReplyDecision::denyWithNote("fix it")},
        {"always with rules",
         Choice::allowAlways(),
         permission,
         suggestions,
         {},
         ReplyDecision::allowWithPermissions(suggestions->data)},
        {"always without rules", Choice::allowAlways(), permission, {}, {}, ReplyDecision::allow()},
        {"allow permission", Choice::allow(), permission, suggestions, planInput,
         ReplyDecision::allow()},
        {"allow plan keeps its input",
         Choice::allow(),
         plan,
         {},
         planInput,
         ReplyDecision::allowWithInput(R"({"plan":"Do it"})")},
        {"allow plan without input",
         Choice::allow(),
         plan,
         {},
         {},
         ReplyDecision::allowWithInput("{}")},
        {"allow plan with broken input",
         Choice::allow(),
         plan,
         {},
         JSONBlob{"[1,"},
         ReplyDecision::allowWithInput("{}")},
        {"allow questions",
         Choice::allow(),
         questions,
         {},
         JSONBlob{R"({"questions":[]})"},
         ReplyDecision::allowWithInput(R"({"questions":[]})")},
        {"answers replace earlier answers",
         Choice::withAnswers({{"Which?", "B"}, {"A/B", "x"}}),
         questions,
         {},
         JSONBlob{R"({"questions":[{"question":"Which?"}],"answers":{"old":"1"}})"},
         ReplyDecision::allowWithInput(
             R"({"answers":{"A/B":"x","Which?":"B"},"questions":[{"question":"Which?"}]})")},
        {"deny", Choice::deny(), plan, suggestions, planInput, ReplyDecision::deny()},
    };
    // The name is printed on failure because the rows share one assertion.
    for (const Case& c : cases) {
        EXPECT_EQ(Choice::decision(c.choice, c.kind, c.suggestions, c.toolInput), c.expected)
            << c.name;
    }
}

// The bodies are written out by hand instead of being built with the JSON code under test, so a
// change in key order, spacing or escaping fails here.
TEST(ReplyDecision, BodyBytesForEveryAgent) {
    const std::string hookAllow =
        R"({"hookSpecificOutput":{"decision":{"behavior":"allow"},"hookEventName":"PermissionRequest"}})";
    const std::string hookDeny =
        R"({"hookSpecificOutput":{"decision":{"behavior":"deny","message":"Denied from Pelu."},"hookEventName":"PermissionRequest"}})";
    // The quotes in the note must be escaped inside the JSON string, and the note follows "Denied
    // from Pelu: " where a plain denial ends in a full stop.
    const std::string hookNote =
        R"({"hookSpecificOutput":{"decision":{"behavior":"deny","message":"Denied from Pelu: use \"pnpm\""},"hookEventName":"PermissionRequest"}})";
    const std::string hookInput =
        R"({"hookSpecificOutput":{"decision":{"behavior":"allow","updatedInput":{"a":1,"b":[2]}},"hookEventName":"PermissionRequest"}})";
    const std::string hookPermissions =
        R"({"hookSpecificOutput":{"decision":{"behavior":"allow","updatedPermissions":[{"mode":"acceptEdits","type":"setMode"}]},"hookEventName":"PermissionRequest"}})";
    // Copilot gets the decision object by itself; the other agents in the table get it wrapped in
    // hookSpecificOutput with the event's name.
    const std::string flatAllow = R"({"behavior":"allow"})";
    const std::string flatDeny = R"({"behavior":"deny","message":"Denied from Pelu."})";
    const std::string flatNote =
        R"({"behavior":"deny","message":"Denied from Pelu: use \"pnpm\""})";

    const ReplyDecision allow = ReplyDecision::allow();
    const ReplyDecision deny = ReplyDecision::deny();
    const ReplyDecision note = ReplyDecision::denyWithNote("use \"pnpm\"");
    // The keys are out of order on purpose: b comes before a here, and hookInput expects a before
    // b, which shows that the input is decoded and serialized again.
    const ReplyDecision input = ReplyDecision::allowWithInput(R"({"b":[2],"a":1})");
    // Here too type comes before mode, while the expected body has mode first.
    const ReplyDecision permissions =
        ReplyDecision::allowWithPermissions(R"([{"type":"setMode","mode":"acceptEdits"}])");

    struct Case {
        ReplyDecision decision;
        Agent agent;
        std::string body;
    };
    // Not every agent is sent the extras. Claude's rows carry both the updated input and the
    // permissions, Gemini's row carries the input and Cursor's the permissions. For Codex and
    // Copilot both shrink to a bare allow, so the approval still gets through without the extra
    // data.
    const Case cases[] = {
        {allow, Agent::claude, hookAllow},
        {deny, Agent::claude, hookDeny},
        {note, Agent::claude, hookNote},
        {input, Agent::claude, hookInput},
        {permissions, Agent::claude, hookPermissions},
        {allow, Agent::codex, hookAllow},
        {deny, Agent::codex, hookDeny},
        {note, Agent::codex, hookNote},
        {input, Agent::codex, hookAllow},
        {permissions, Agent::codex, hookAllow},
        {allow, Agent::gemini, hookAllow},
        {note, Agent::gemini, hookNote},
        {input, Agent::gemini, hookInput},
        {permissions, Agent::cursor, hookPermissions},
        {deny, Agent::cursor, hookDeny},
        {allow, Agent::copilot, flatAllow},
        {deny, Agent::copilot, flatDeny},
        {note, Agent::copilot, flatNote},
        {input, Agent::copilot, flatAllow},
        {permissions, Agent::copilot, flatAllow},
        // undecodable payloads degrade to an empty object or array
        {ReplyDecision::allowWithInput("{oops"), Agent::claude,
         R"({"hookSpecificOutput":{"decision":{"behavior":"allow","updatedInput":{}},"hookEventName":"PermissionRequest"}})"},
        {ReplyDecision::allowWithPermissions(""), Agent::claude,
         R"({"hookSpecificOutput":{"decision":{"behavior":"allow","updatedPermissions":[]},"hookEventName":"PermissionRequest"}})"},
    };
    // A row has no name, so a failure is identified by the agent and the number of the decision's
    // kind.
    for (const Case& c : cases) {
        EXPECT_EQ(ReplyDecision::body(c.decision, c.agent), c.body)
            << rawValue(c.agent) << " " << static_cast<int>(c.decision.kind);
    }
}

TEST(ReplyDecision, PlanApprovalCarriesTheAgentsInputBack) {
    // The whole road for a plan: the agent's input comes back re-serialized, keys sorted.
    const std::optional<JSONBlob> input = JSONBlob{R"({"plan":"Ship","extra":{"z":1,"y":null}})"};
    // With no suggestions and a plan ask, the input becomes the decision's payload; the body then
    // nests it under updatedInput. The null in "extra" must survive as a value and not be dropped
    // as if the key were absent.
    ReplyDecision decision = Choice::decision(Choice::allow(), plan, std::nullopt, input);
    EXPECT_EQ(
        ReplyDecision::body(decision, Agent::claude),
        R"({"hookSpecificOutput":{"decision":{"behavior":"allow","updatedInput":{"extra":{"y":null,"z":1},"plan":"Ship"}},"hookEventName":"PermissionRequest"}})");
}

// The byte 0xFF can't occur in UTF-8, and a JSON serializer may reject such a string. The test
// fixes only that the body can be decoded, not what takes the byte's place.
TEST(ReplyDecision, NoteWithBrokenUtf8StillGivesValidJson) {
    std::string body =
        ReplyDecision::body(ReplyDecision::denyWithNote("bad \xff byte"), Agent::copilot);
    EXPECT_TRUE(decodeJson(body).has_value()) << body;
}
