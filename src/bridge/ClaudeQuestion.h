#pragma once

#include "bridge/Json.h"

#include <optional>
#include <string>
#include <vector>

namespace pelu::bridge {

// One question an agent puts to the user, with its answer choices.
struct ClaudeQuestion {
    struct Option {
        std::string label; // shown, and sent back as the answer
        std::optional<std::string> description;
        bool operator==(const Option&) const = default;
    };

    std::string question;
    std::optional<std::string> header;
    std::vector<Option> options; // in the agent's order; may be empty
    bool multiSelect = false;

    // None when the object does not describe a question.
    static std::optional<ClaudeQuestion> initJSON(const Json& object);

    bool operator==(const ClaudeQuestion&) const = default;
};

} // namespace pelu::bridge
