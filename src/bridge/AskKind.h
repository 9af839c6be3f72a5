#pragma once

#include "bridge/ClaudeQuestion.h"
#include "bridge/JSONBlob.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelu::bridge {

// What a held permission request asks of the user.
struct AskKind {
    enum class Kind {
        questions,  // the agent asks these questions (never an empty list)
        plan,       // the agent presents a plan for approval (the text may be empty)
        permission, // an ordinary request to run a tool
    };

    Kind kind = Kind::permission;
    std::vector<ClaudeQuestion> questions; // only for questions
    std::string plan;                      // only for plan

    // Reads the request's tool name and raw input; unreadable input means an ordinary
    // permission (or an empty plan). Never fails.
    static AskKind init(std::string_view toolName, const std::optional<JSONBlob>& toolInput);

    static AskKind permissionAsk() { return {}; }
    static AskKind questionsAsk(std::vector<ClaudeQuestion> list) {
        return {Kind::questions, std::move(list), {}};
    }
    static AskKind planAsk(std::string text) { return {Kind::plan, {}, std::move(text)}; }

    bool isPermission() const { return kind == Kind::permission; }

    bool operator==(const AskKind&) const = default;
};

} // namespace pelu::bridge
