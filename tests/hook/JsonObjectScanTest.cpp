/*
 * Checks a scanner that accepts a text only if it is one whole JSON object, and lists the
 * top-level members with their values as uninterpreted text. Two helpers are tested with it: one
 * decodes a string literal, the other puts an event name into an object that has none. The
 * insertion depends on the scan's rules, since a name counts only at the top level and a key
 * written with escapes is still the same key. Input that breaks the rules gives an empty result,
 * never a partial one.
 */
#include "hook/JsonObjectScan.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace pelu::hook {
namespace {

using Member = JsonObjectScan::Member;

TEST(JsonObjectScan, ReadsTheTopLevelMembersAndTheirText) {
    const std::string text =
        " {\"a\" : 1, \"b\":{\"hookEventName\":\"x\",\"c\":[1,{\"d\":null}]},"
        "\"k\\u0065y\\/\":\"v\\\"}\" ,\"e\":[], \"f\":-0.5e+3,\"g\":true,\"h\":{}}\n";
    std::optional<JsonObjectScan> scan = JsonObjectScan::read(text);
    ASSERT_TRUE(scan);
    const std::vector<Member> expected = {
        {"a", "1"},
        {"b", R"({"hookEventName":"x","c":[1,{"d":null}]})"},
        {"key/", R"("v\"}")"},
        {"e", "[]"},
        {"f", "-0.5e+3"},
        {"g", "true"},
        {"h", "{}"},
    };
    EXPECT_EQ(scan->members, expected);
    EXPECT_EQ(JsonObjectScan::read("{}")->members.size(), 0u);
    // Nested members are not top-level members.
    EXPECT_EQ(scan->find("hookEventName"), nullptr);
    // The last of a repeated key counts, as a JSON reader keeps it.
    EXPECT_EQ(JsonObjectScan::read(R"({"a":1,"a":2})")->find("a")->value, "2");
}

TEST(JsonObjectScan, RefusesAnythingButOneWholeObject) {
    std::string deepButClosed = "{\"a\":";
    std::string deepOpen = "{\"a\":";
    // A scanner that called itself for each bracket would run out of stack at this depth, so open
    // levels have to be tracked in some other way.
    for (int i = 0; i < 200000; ++i) {
        deepButClosed += '[';
        deepOpen += '[';
    }
    deepButClosed += std::string(200000, ']') + "}";
    // Must pass first: if depth itself were refused, the refusal of `deepOpen` below would say
    // nothing about its missing brackets.
    ASSERT_TRUE(JsonObjectScan::read(deepButClosed)) << "any depth, and no recursion";

    // The text with the nul is given its length of 12, because a string made from the bare literal
    // would stop at the nul and only repeat the case of the open string. The lone surrogates are
    // in keys, which the scan has to decode.
    const std::vector<std::string> refused = {
        "",
        "   ",
        "[]",
        "42",
        "\"text\"",
        "null",
        "{",
        "{\"a\"",
        "{\"a\":",
        "{\"a\":1",
        "{\"a\":1,}",
        "{,}",
        "{\"a\" 1}",
        "{a:1}",
        "{'a':1}",
        "{\"a\":1}}",
        "{\"a\":1} x",
        "{} {}",
        "{\"a\":[1,]}",
        "{\"a\":[1 2]}",
        "{\"a\":{\"b\"}}",
        "{\"a\":{\"b\":1,}}",
        "{\"a\":[}",
        "{\"a\":{]}",
        "{\"a\":01}",
        "{\"a\":1.}",
        "{\"a\":.5}",
        "{\"a\":1e}",
        "{\"a\":-}",
        "{\"a\":+1}",
        "{\"a\":tru}",
        "{\"a\":True}",
        "{\"a\":\"\\x\"}",
        "{\"a\":\"\\u12G4\"}",
        "{\"a\":\"\\u12\"}",
        std::string("{\"a\":\"tab\there\"}"),
        std::string("{\"a\":\"nul\0\"}", 12),
        "{\"a\":\"open}",
        "{\"\\ud800\":1}",
        "{\"\\udc00x\":1}",
        deepOpen,
    };
    for (const std::string& text : refused) {
        // Cut to 40 characters because `deepOpen` is 200005 long and would fill the failure
        // message.
        SCOPED_TRACE(text.substr(0, 40));
        EXPECT_FALSE(JsonObjectScan::read(text));
    }
}

TEST(JsonObjectScan, UnescapesStringLiterals) {
    const struct {
        std::string literal;
        std::optional<std::string> text;
    } cases[] = {
        {R"("plain")", "plain"},
        {R"("\/usr\/bin\/x")", "/usr/bin/x"},
        {R"("a\"b\\c")", "a\"b\\c"},
        {R"("\b\f\n\r\t")", "\b\f\n\r\t"},
        {R"("caf\u00e9 \u20AC")", "café €"},
        {R"("\ud83d\ude00")", "😀"},
        {"\"é raw\"", "é raw"},
        {R"("\u0000")", std::string(1, '\0')},
        {R"("\ud83d")", std::nullopt},
        {R"("\ud83dx")", std::nullopt},
        {R"("\ud83d\u0041")", std::nullopt},
        {R"("\ude00")", std::nullopt},
        {R"("unterminated)", std::nullopt},
        {R"("a"b")", std::nullopt},
        {"plain", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.literal);
        EXPECT_EQ(unescapeJsonString(c.literal), c.text);
    }
}

TEST(JsonObjectScan, EventNameGoesOnlyIntoAnObjectThatNamesNoEvent) {
    const struct {
        const char* body;
        std::optional<std::string> named;
    } cases[] = {
        {"{}", R"({"hookEventName":"postToolUse"})"},
        {" { } ", R"( {"hookEventName":"postToolUse" } )"},
        {R"({"sessionId":"s","toolArgs":"{\"a\":1}"})",
         R"({"hookEventName":"postToolUse","sessionId":"s","toolArgs":"{\"a\":1}"})"},
        {"\n{ \"sessionId\" : \"s\" }\n",
         "\n{\"hookEventName\":\"postToolUse\", \"sessionId\" : \"s\" }\n"},
        // A name deeper down is not the event's.
        {R"({"data":{"hookEventName":"x"}})",
         R"({"hookEventName":"postToolUse","data":{"hookEventName":"x"}})"},
        {R"({"hookEventName":"sessionStart"})", std::nullopt},
        {R"({"hook_event_name":"sessionStart"})", std::nullopt},
        {R"({"a":1,"hookEventName":null})", std::nullopt},
        {R"({"hook\u0045ventName":"sessionStart"})", std::nullopt},
        {"[]", std::nullopt},
        {"\"text\"", std::nullopt},
        {"", std::nullopt},
        {R"({"sessionId":)", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        EXPECT_EQ(withEventName(c.body, "postToolUse"), c.named);
    }
    // The name is written between quotes without escaping, so one that contains a quote is
    // refused, and so is an empty one.
    EXPECT_EQ(withEventName("{}", "post\"ToolUse"), std::nullopt);
    EXPECT_EQ(withEventName("{}", ""), std::nullopt);
}

} // namespace
} // namespace pelu::hook
