// Feeds arbitrary bodies to the hook payload reader of one agent (chosen at build time) and
// checks that whatever comes out can be carried on: blobs are JSON, rules and decisions run.
#include "bridge/AskKind.h"
#include "bridge/AutoApprove.h"
#include "bridge/Choice.h"
#include "bridge/HookEnvelope.h"
#include "bridge/ReplyDecision.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

using namespace pelu::bridge;

namespace {
void require(bool condition) {
    if (!condition) {
        __builtin_trap();
    }
}

void requireJson(const std::optional<JSONBlob>& blob) {
    if (blob) {
        std::optional<Json> value = decodeJson(blob->data);
        require(value && (value->is_object() || value->is_array()));
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const Agent agent = *agentFromRaw(PELU_FUZZ_AGENT);
    std::string_view body(reinterpret_cast<const char*>(data), size);

    HookParseResult result = HookEnvelope::parse(body, agent);
    if (!result) {
        require(result.error().kind == HookParseError::Kind::malformed ||
                result.error().kind == HookParseError::Kind::ignored);
        return 0;
    }
    const HookEnvelope& envelope = result.value();
    require(envelope.session.agent == agent);
    require(!envelope.terminal);
    requireJson(envelope.suggestions);
    requireJson(envelope.toolInput);

    const ToolCall* tool = envelope.event.toolCall();
    if (!tool) {
        return 0;
    }
    AutoApprove::alwaysLabel(envelope.suggestions);
    if (std::optional<std::string> reason =
            AutoApprove::check(*tool, envelope.toolInput, envelope.cwd)) {
        require(!reason->empty());
    }
    AskKind kind = AskKind::init(tool->name, envelope.toolInput);
    for (const Choice& choice : {Choice::allow(), Choice::allowAlways(), Choice::deny(),
                                 Choice::denyWithNote(tool->summary),
                                 Choice::withAnswers({{tool->summary, tool->name}})}) {
        ReplyDecision decision =
            Choice::decision(choice, kind, envelope.suggestions, envelope.toolInput);
        std::optional<Json> reply = decodeJson(ReplyDecision::body(decision, agent));
        require(reply && reply->is_object());
    }
    return 0;
}
