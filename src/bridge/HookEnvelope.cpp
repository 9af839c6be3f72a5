/*
 * Turns the JSON body of a hook request into an envelope, or into an error that tells a request to
 * be ignored from a malformed one. The body is decoded once and must be an object; the agent then
 * selects the reader. Claude and Codex share the reader here, while the other agents have readers
 * of their own that return the same result type. A reader first needs a session id and an event
 * name, then chooses the event case, and only then fills the envelope.
 */
#include "bridge/HookEnvelope.h"

namespace pelu::bridge {

const std::set<std::string, std::less<>>& HookEnvelope::attentionNotificationTypes() {
    static const std::set<std::string, std::less<>> types{"permission_prompt", "idle_prompt",
                                                          "agent_needs_input", "elicitation_dialog",
                                                          "elicitation_url_dialog"};
    return types;
}

namespace {

// Claude Code's dialect, which Codex shares.
HookParseResult parseClaude(const Json& payload, Agent agent) {
    const std::string* sessionId = stringMember(payload, "session_id");
    const std::string* name = stringMember(payload, "hook_event_name");
    // Without both, the request is malformed; a name that is present but unknown is merely
    // ignored, at the end of the chain.
    if (!sessionId || !name) {
        return HookParseError::malformed();
    }

    HookEvent event;
    if (*name == "SessionStart") {
        event.value = HookEvent::SessionStarted{};
    } else if (*name == "UserPromptSubmit") {
        event.value = HookEvent::PromptSubmitted{};
    } else if (*name == "PostToolUse" || *name == "PostToolUseFailure") {
        event.value = HookEvent::ToolFinished{ToolCall::fromPayload(payload, agent)};
    } else if (*name == "PermissionRequest") {
        event.value = HookEvent::PermissionRequested{ToolCall::fromPayload(payload, agent)};
    } else if (*name == "Notification") {
        std::string type = optionalString(payload, "notification_type").value_or("");
        // A notification without a type is ignored as well. The reason carries the type, so
        // "other" is reported as "Notification:other".
        if (!HookEnvelope::attentionNotificationTypes().contains(type)) {
            return HookParseError::ignored("Notification:" + type);
        }
        std::optional<std::string> message = optionalString(payload, "message");
        event.value = HookEvent::AttentionNeeded{
            message ? *message : std::string(displayName(agent)) + " needs you"};
    } else if (*name == "Stop") {
        event.value = HookEvent::TurnFinished{optionalString(payload, "last_assistant_message")};
    } else if (*name == "SessionEnd") {
        event.value = HookEvent::SessionEnded{};
    } else {
        return HookParseError::ignored(*name);
    }

    HookEnvelope envelope{{*sessionId, agent}, optionalString(payload, "cwd").value_or(""), event};
    const Json* suggestions = member(payload, "permission_suggestions");
    // Kept only as a non-empty array, so suggestions that are set hold at least one entry. This
    // does not depend on the event case.
    if (suggestions && suggestions->is_array() && !suggestions->empty()) {
        envelope.suggestions = JSONBlob::fromValue(suggestions);
    }
    if (event.is<HookEvent::PermissionRequested>()) {
        envelope.toolInput = JSONBlob::fromValue(member(payload, "tool_input"));
    }
    return envelope;
}

} // namespace

HookParseResult HookEnvelope::parse(std::string_view body, Agent agent) {
    std::optional<Json> payload = decodeJson(body);
    if (!payload || !payload->is_object()) {
        return HookParseError::malformed();
    }
    // A body with this key is dropped only when it arrives as Claude's; the reader for Cursor's
    // own hooks is not affected.
    if (agent == Agent::claude && hasKey(*payload, "cursor_version")) {
        return HookParseError::ignored("cursor via claude hooks");
    }
    switch (agent) {
    case Agent::claude:
    case Agent::codex:
        return parseClaude(*payload, agent);
    case Agent::copilot:
        return parseCopilot(*payload);
    case Agent::gemini:
        return parseGemini(*payload);
    case Agent::cursor:
        return parseCursor(*payload);
    }
    // Reached only for an agent value that no case above names.
    return HookParseError::malformed();
}

} // namespace pelu::bridge
