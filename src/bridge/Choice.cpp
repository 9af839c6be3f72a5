/*
 * Picks the reply by the answer's kind; a blank note or missing suggestions fall back to a plain
 * deny or allow.
 */
#include "bridge/Choice.h"

#include "bridge/Json.h"
#include "bridge/Text.h"

namespace pelu::bridge {

ReplyDecision Choice::decision(const Choice& choice, const AskKind& kind,
                               const std::optional<JSONBlob>& suggestions,
                               const std::optional<JSONBlob>& toolInput) {
    Json input =
        toolInput ? decodedOrEmpty(toolInput->data, Json::value_t::object) : Json::object();
    switch (choice.kind) {
    case Kind::denyWithNote: {
        // A note of only spaces and newlines trims to empty, so it counts as none.
        std::string note(trimWhitespaceAndNewlines(choice.note));
        return note.empty() ? ReplyDecision::deny() : ReplyDecision::denyWithNote(note);
    }
    case Kind::answers:
        // Replaces any "answers" the input already held; its other keys go back with it.
        input["answers"] = choice.answers;
        return ReplyDecision::allowWithInput(encodeCompact(input));
    case Kind::allow:
        // Other asks get their input sent back, {} when there was none.
        if (kind.isPermission()) {
            return ReplyDecision::allow();
        }
        return ReplyDecision::allowWithInput(encodeCompact(input));
    case Kind::allowAlways:
        return suggestions ? ReplyDecision::allowWithPermissions(suggestions->data)
                           : ReplyDecision::allow();
    case Kind::deny:
        return ReplyDecision::deny();
    }
    return ReplyDecision::deny();
}

} // namespace pelu::bridge
