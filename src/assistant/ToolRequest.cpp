/*
 * Keeps a tool call's input as compact JSON text, which is parsed afresh on each argument lookup.
 */
#include "assistant/ToolRequest.h"

namespace pelu::assistant {

using bridge::Json;

std::optional<ToolRequest> ToolRequest::fromBlock(const Json& block) {
    const std::string* id = bridge::stringMember(block, "id");
    const std::string* name = bridge::stringMember(block, "name");
    if (!id || !name) {
        return std::nullopt;
    }
    const Json* input = bridge::member(block, "input");
    std::string data = input && input->is_object() ? bridge::encodeCompact(*input) : "{}";
    return ToolRequest{*id, *name, bridge::JSONBlob{std::move(data)}};
}

std::optional<std::string> ToolRequest::string(const std::string& key) const {
    // Text that does not parse gives the same absent result as a missing key.
    const auto object = bridge::decodeJson(input.data);
    if (!object) {
        return std::nullopt;
    }
    const std::string* value = bridge::stringMember(*object, key);
    if (!value || value->empty()) {
        return std::nullopt;
    }
    // Returned as a copy, because the parsed object it was read from ends with this function.
    return *value;
}

} // namespace pelu::assistant
