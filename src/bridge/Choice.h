#pragma once

#include "bridge/AskKind.h"
#include "bridge/JSONBlob.h"
#include "bridge/ReplyDecision.h"

#include <map>
#include <optional>
#include <string>

namespace pelu::bridge {

// The user's answer to an ask.
struct Choice {
    enum class Kind {
        denyWithNote, // deny, and tell the agent what to do instead
        answers,      // answers to the agent's questions, by question text
        allow,
        allowAlways, // allow, and such calls from now on where the agent offered rules
        deny,
    };

    Kind kind = Kind::deny;
    std::string note;                           // only for denyWithNote
    std::map<std::string, std::string> answers; // only for answers

    static Choice allow() { return {Kind::allow, {}, {}}; }
    static Choice allowAlways() { return {Kind::allowAlways, {}, {}}; }
    static Choice deny() { return {Kind::deny, {}, {}}; }
    static Choice denyWithNote(std::string text) {
        return {Kind::denyWithNote, std::move(text), {}};
    }
    static Choice withAnswers(std::map<std::string, std::string> map) {
        return {Kind::answers, {}, std::move(map)};
    }

    // The decision written back to the agent for this answer. Always a decision: leaving
    // an ask to the agent's own prompt is expressed by sending none.
    static ReplyDecision decision(const Choice& choice, const AskKind& kind,
                                  const std::optional<JSONBlob>& suggestions,
                                  const std::optional<JSONBlob>& toolInput);

    bool operator==(const Choice&) const = default;
};

} // namespace pelu::bridge
