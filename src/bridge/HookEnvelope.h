#pragma once

#include "bridge/Agent.h"
#include "bridge/Expected.h"
#include "bridge/HookEvent.h"
#include "bridge/JSONBlob.h"
#include "bridge/Json.h"
#include "bridge/SessionID.h"
#include "bridge/TerminalLocation.h"

#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace pelu::bridge {

// Why a hook request yields no envelope.
struct HookParseError {
    enum class Kind {
        ignored,   // well-formed, but nothing we act on: answered 204
        malformed, // not what any agent sends: answered 400
    };
    Kind kind = Kind::malformed;
    std::string reason; // only for ignored

    static HookParseError ignored(std::string reason) { return {Kind::ignored, std::move(reason)}; }
    static HookParseError malformed() { return {Kind::malformed, {}}; }

    bool operator==(const HookParseError&) const = default;
};

struct HookEnvelope;
using HookParseResult = Expected<HookEnvelope, HookParseError>;

// One parsed hook request.
struct HookEnvelope {
    SessionID session;
    std::string cwd; // empty when the agent reports none
    HookEvent event;
    std::optional<JSONBlob> suggestions;      // permission rules offered (Claude Code and Codex)
    std::optional<TerminalLocation> terminal; // filled by the hook server from headers
    std::optional<JSONBlob> toolInput;        // kept only for permission requests

    // The body of a hook request, read in the dialect of the agent that sent it.
    static HookParseResult parse(std::string_view body, Agent agent);

    // The dialects beside Claude Code's (which Codex shares); each takes the decoded object.
    static HookParseResult parseGemini(const Json& payload);
    static HookParseResult parseCopilot(const Json& payload);
    static HookParseResult parseCursor(const Json& payload);

    // Claude Code / Codex notification types that mean the agent waits for the user.
    static const std::set<std::string, std::less<>>& attentionNotificationTypes();

    bool operator==(const HookEnvelope&) const = default;
};

} // namespace pelu::bridge
