#pragma once

#include "assistant/ToolRequest.h"

#include <string>
#include <variant>
#include <vector>

namespace pelu::assistant {

// What one request to either brain yields.
struct BrainReply {
    // A final answer to speak.
    struct Text {
        std::string text;
        bool operator==(const Text&) const = default;
    };
    // The model wants tools. `content` is the reply's whole content array as sorted-key JSON,
    // sent back unchanged as the assistant message; `requests` holds at least one request, in
    // the order of the blocks.
    struct ToolUse {
        std::string content;
        std::vector<ToolRequest> requests;
        bool operator==(const ToolUse&) const = default;
    };
    // A short sentence for the user saying what went wrong.
    struct Failure {
        std::string sentence;
        bool operator==(const Failure&) const = default;
    };
    // The model declined.
    struct Refusal {
        bool operator==(const Refusal&) const = default;
    };

    std::variant<Text, ToolUse, Failure, Refusal> value;

    template <typename T> const T* as() const { return std::get_if<T>(&value); }
    bool operator==(const BrainReply&) const = default;
};

} // namespace pelu::assistant
