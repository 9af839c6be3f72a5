#include "bridge/ReplyDecision.h"

#include "bridge/Json.h"

namespace pelu::bridge {

std::string ReplyDecision::body(const ReplyDecision& decision, Agent agent) {
    Kind kind = decision.kind;
    // Codex takes no updated permissions or input: it gets a plain allow.
    if (agent == Agent::codex &&
        (kind == Kind::allowWithPermissions || kind == Kind::allowWithInput)) {
        kind = Kind::allow;
    }
    const bool flat = agent == Agent::copilot;

    Json d = Json::object();
    switch (kind) {
    case Kind::allow:
        d["behavior"] = "allow";
        break;
    case Kind::allowWithInput:
        d["behavior"] = "allow";
        if (!flat) {
            d["updatedInput"] = decodedOrEmpty(decision.payload, Json::value_t::object);
        }
        break;
    case Kind::allowWithPermissions:
        d["behavior"] = "allow";
        if (!flat) {
            d["updatedPermissions"] = decodedOrEmpty(decision.payload, Json::value_t::array);
        }
        break;
    case Kind::deny:
        d["behavior"] = "deny";
        d["message"] = "Denied from Pelu.";
        break;
    case Kind::denyWithNote:
        d["behavior"] = "deny";
        d["message"] = "Denied from Pelu: " + decision.payload;
        break;
    }
    if (flat) {
        return encodeCompact(d);
    }
    Json output{{"hookSpecificOutput", {{"hookEventName", "PermissionRequest"}, {"decision", d}}}};
    return encodeCompact(output);
}

} // namespace pelu::bridge
