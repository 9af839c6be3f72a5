// Readers for the agents whose hooks speak their own dialect: Gemini, Copilot and Cursor.
#include "bridge/HookEnvelope.h"

namespace pelu::bridge {

namespace {
// Common last step of the readers below. It sets session, folder and event and leaves the optional
// fields unset, so a reader that has more to say adds it to the result.
HookEnvelope envelope(std::string sessionId, Agent agent, const Json& payload, HookEvent event) {
    return HookEnvelope{
        {std::move(sessionId), agent}, optionalString(payload, "cwd").value_or(""), event};
}
} // namespace

// Takes one spelling of each key. None of its names leads to a permission request: a tool waiting
// for approval arrives as a notification and becomes AttentionNeeded, so the tool input is never
// kept.
HookParseResult HookEnvelope::parseGemini(const Json& payload) {
    const std::string* sessionId = stringMember(payload, "session_id");
    const std::string* name = stringMember(payload, "hook_event_name");
    if (!sessionId || !name) {
        return HookParseError::malformed();
    }

    HookEvent event;
    if (*name == "SessionStart") {
        event.value = HookEvent::SessionStarted{};
    } else if (*name == "BeforeAgent") {
        event.value = HookEvent::PromptSubmitted{};
    } else if (*name == "AfterTool") {
        event.value = HookEvent::ToolFinished{ToolCall::fromPayload(payload, Agent::gemini)};
    } else if (*name == "AfterAgent") {
        event.value = HookEvent::TurnFinished{optionalString(payload, "prompt_response")};
    } else if (*name == "SessionEnd") {
        event.value = HookEvent::SessionEnded{};
    } else if (*name == "Notification") {
        const std::string* type = stringMember(payload, "notification_type");
        // Every other notification is ignored, with a reason that leaves out its type.
        if (!type || *type != "ToolPermission") {
            return HookParseError::ignored("Notification");
        }
        // Details that are absent or not an object become an empty object, so the lookups below
        // need no case of their own. This local object must outlive `text`, which may point into
        // it.
        const Json* detailsValue = member(payload, "details");
        const Json details =
            detailsValue && detailsValue->is_object() ? *detailsValue : Json::object();
        // The most specific text wins: command, then title, then the message of the payload
        // itself. Details of {"title": "Edit a.txt"} without a command give "Gemini wants to run
        // Edit a.txt", whatever the message says.
        const std::string* text = stringMember(details, "command");
        if (!text) {
            text = stringMember(details, "title");
        }
        if (!text) {
            text = stringMember(payload, "message");
        }
        event.value = HookEvent::AttentionNeeded{text ? "Gemini wants to run " + *text
                                                      : std::string("Gemini needs your OK")};
    } else {
        return HookParseError::ignored(*name);
    }
    return envelope(*sessionId, Agent::gemini, payload, event);
}

// Looks for each key in camel case first and falls back to snake case. The choice is made key by
// key, so a payload that mixes both spellings is read too.
HookParseResult HookEnvelope::parseCopilot(const Json& payload) {
    const std::string* sessionId = stringMember(payload, "sessionId");
    if (!sessionId) {
        sessionId = stringMember(payload, "session_id");
    }
    const std::string* name = stringMember(payload, "hookEventName");
    if (!name) {
        name = stringMember(payload, "hook_event_name");
    }
    if (!sessionId || !name) {
        return HookParseError::malformed();
    }

    // Copilot spells the tool's keys in camel or snake case, and sends its arguments as an
    // object or as JSON text: read the call from a copy in the common spelling. The copy holds only
    // the keys a tool call is read from.
    Json normalized = Json::object();
    // Copied only when present, so a key missing from the payload is missing from the copy as
    // well.
    for (const char* key : {"command", "file_path"}) {
        if (const Json* value = member(payload, key)) {
            normalized[key] = *value;
        }
    }
    // The camel case name wins when both are sent.
    if (const Json* toolName = member(payload, "toolName")) {
        normalized["tool_name"] = *toolName;
    } else if (const Json* toolName = member(payload, "tool_name")) {
        normalized["tool_name"] = *toolName;
    }
    // The first key present wins and the rest are not looked at, even if its text turns out not to
    // be JSON.
    for (const char* key : {"toolArgs", "toolInput", "tool_input"}) {
        if (const Json* args = member(payload, key)) {
            // Text that decodes is replaced by its value: the string {"command":"ls"} becomes an
            // object with that command. Text that does not decode, such as ls -l, stays the string
            // it was, so the arguments are not lost.
            std::optional<Json> decoded;
            if (args->is_string()) {
                decoded = decodeJson(args->get_ref<const std::string&>());
            }
            normalized["tool_input"] = decoded ? std::move(*decoded) : *args;
            break;
        }
    }

    HookEvent event;
    if (*name == "sessionStart") {
        event.value = HookEvent::SessionStarted{};
    } else if (*name == "userPromptSubmitted") {
        event.value = HookEvent::PromptSubmitted{};
    } else if (*name == "postToolUse" || *name == "postToolUseFailure") {
        event.value = HookEvent::ToolFinished{ToolCall::fromPayload(normalized, Agent::copilot)};
    } else if (*name == "permissionRequest") {
        event.value =
            HookEvent::PermissionRequested{ToolCall::fromPayload(normalized, Agent::copilot)};
    } else if (*name == "agentStop") {
        // No closing message is read for this agent, so lastMessage stays empty.
        event.value = HookEvent::TurnFinished{};
    } else if (*name == "sessionEnd") {
        event.value = HookEvent::SessionEnded{};
    } else {
        return HookParseError::ignored(*name);
    }

    // Takes the original payload, because the normalized copy has no "cwd".
    HookEnvelope result = envelope(*sessionId, Agent::copilot, payload, event);
    if (event.is<HookEvent::PermissionRequested>()) {
        // Taken from the copy, so arguments sent as JSON text are kept in decoded form, whichever
        // key they came under.
        result.toolInput = JSONBlob::fromValue(member(normalized, "tool_input"));
    }
    return result;
}

// Accepts a conversation id or, failing that, a session id. The folder is worked out before the
// event is chosen and put into the envelope at the end.
HookParseResult HookEnvelope::parseCursor(const Json& payload) {
    const std::string* name = stringMember(payload, "hook_event_name");
    if (!name) {
        return HookParseError::malformed();
    }
    const std::string* sessionId = stringMember(payload, "conversation_id");
    if (!sessionId) {
        sessionId = stringMember(payload, "session_id");
    }
    if (!sessionId) {
        return HookParseError::malformed();
    }

    // Cursor sends "cwd": "" beside its workspace roots; an empty folder says nothing.
    std::string cwd = optionalString(payload, "cwd").value_or("");
    if (cwd.empty()) {
        const Json* roots = member(payload, "workspace_roots");
        if (roots && roots->is_array() && !roots->empty()) {
            // One entry that is not a string rules out the whole list: ["/a", "/b"] gives "/a",
            // while ["/a", 5] leaves the folder empty. The check also protects the conversion
            // below, which would throw on a first entry of another type.
            bool allStrings = true;
            for (const Json& root : *roots) {
                allStrings = allStrings && root.is_string();
            }
            if (allStrings) {
                cwd = roots->front().get<std::string>();
            }
        }
    }

    HookEvent event;
    if (*name == "sessionStart") {
        event.value = HookEvent::SessionStarted{};
    } else if (*name == "beforeSubmitPrompt") {
        event.value = HookEvent::PromptSubmitted{};
    } else if (*name == "postToolUse" || *name == "afterShellExecution" ||
               *name == "afterFileEdit") {
        event.value = HookEvent::ToolFinished{ToolCall::fromPayload(payload, Agent::cursor)};
    } else if (*name == "afterAgentResponse") {
        event.value = HookEvent::TurnFinished{optionalString(payload, "text")};
    } else if (*name == "sessionEnd") {
        event.value = HookEvent::SessionEnded{};
    } else {
        return HookParseError::ignored(*name);
    }
    HookEnvelope result = envelope(*sessionId, Agent::cursor, payload, event);
    // The helper has read only "cwd"; this replaces it with the folder found above, which may come
    // from the workspace roots.
    result.cwd = std::move(cwd);
    return result;
}

} // namespace pelu::bridge
