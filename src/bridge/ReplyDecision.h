#pragma once

#include "bridge/Agent.h"

#include <string>

namespace pelu::bridge {

// The decision written back to an agent on a held permission request.
struct ReplyDecision {
    enum class Kind {
        allowWithPermissions, // allow, adding the agent's offered rules (JSON array text)
        allowWithInput,       // allow, running the tool with this input (JSON object text)
        denyWithNote,         // deny, with the user's note
        allow,
        deny,
    };

    Kind kind = Kind::deny;
    std::string payload; // the JSON text, or the note

    static ReplyDecision allow() { return {Kind::allow, {}}; }
    static ReplyDecision deny() { return {Kind::deny, {}}; }
    static ReplyDecision denyWithNote(std::string note) {
        return {Kind::denyWithNote, std::move(note)};
    }
    static ReplyDecision allowWithInput(std::string json) {
        return {Kind::allowWithInput, std::move(json)};
    }
    static ReplyDecision allowWithPermissions(std::string json) {
        return {Kind::allowWithPermissions, std::move(json)};
    }

    // The JSON body of the 200 answer, in the form the agent reads: compact, keys sorted.
    static std::string body(const ReplyDecision& decision, Agent agent);

    bool operator==(const ReplyDecision&) const = default;
};

} // namespace pelu::bridge
