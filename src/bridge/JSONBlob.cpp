#include "bridge/JSONBlob.h"

namespace pelu::bridge {

std::optional<JSONBlob> JSONBlob::fromValue(const Json* value) {
    if (!value || !(value->is_object() || value->is_array())) {
        return std::nullopt;
    }
    return JSONBlob{encodeCompact(*value)};
}

} // namespace pelu::bridge
