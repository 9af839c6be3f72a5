#pragma once

#include "bridge/JSONBlob.h"

#include <optional>
#include <string>

namespace pelu::assistant {

// One tool call a brain asked for. The on-device brain's calls carry the id "local".
struct ToolRequest {
    std::string id;
    std::string name;
    bridge::JSONBlob input; // a JSON object, keys sorted

    // Reads one "tool_use" content block: absent without a string "id" and "name". An input
    // that is missing or not an object becomes "{}".
    static std::optional<ToolRequest> fromBlock(const bridge::Json& block);

    // The string argument under the key; absent when missing, null, not a string or empty.
    std::optional<std::string> string(const std::string& key) const;

    bool operator==(const ToolRequest&) const = default;
};

} // namespace pelu::assistant
