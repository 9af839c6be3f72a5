/*
 * Models a hook request as exactly one of several cases, each holding only the data that belongs
 * to it. The dialect readers assign the case, and later code asks for it by type or fetches the
 * tool call without caring which case holds it.
 */
#pragma once

#include "bridge/ToolCall.h"

#include <optional>
#include <string>
#include <variant>

namespace pelu::bridge {

// What one hook request means.
struct HookEvent {
    struct ToolFinished {
        ToolCall tool;
        bool operator==(const ToolFinished&) const = default;
    };
    struct PermissionRequested {
        ToolCall tool;
        bool operator==(const PermissionRequested&) const = default;
    };
    struct AttentionNeeded {
        std::string message;
        bool operator==(const AttentionNeeded&) const = default;
    };
    struct TurnFinished {
        // Empty when the agent gives no closing text.
        std::optional<std::string> lastMessage;
        bool operator==(const TurnFinished&) const = default;
    };
    struct SessionStarted {
        bool operator==(const SessionStarted&) const = default;
    };
    struct PromptSubmitted {
        bool operator==(const PromptSubmitted&) const = default;
    };
    struct SessionEnded {
        bool operator==(const SessionEnded&) const = default;
    };

    using Value = std::variant<ToolFinished, PermissionRequested, AttentionNeeded, TurnFinished,
                               SessionStarted, PromptSubmitted, SessionEnded>;
    // A default-constructed event already holds ToolFinished, the first alternative, so a reader
    // must assign a case before passing the event on.
    Value value;

    template <class Case> bool is() const { return std::holds_alternative<Case>(value); }
    // Null when another case is held; the pointer is good only until `value` is reassigned or
    // destroyed.
    template <class Case> const Case* as() const { return std::get_if<Case>(&value); }

    // The call of a finished tool or of a permission request; null for the other cases.
    const ToolCall* toolCall() const;

    bool operator==(const HookEvent&) const = default;
};

} // namespace pelu::bridge
