#pragma once

#include "bridge/Json.h"

#include <optional>
#include <string>

namespace pelu::bridge {

// JSON carried through without being interpreted (tool input, permission suggestions).
struct JSONBlob {
    std::string data;

    // Compact, sorted-key JSON of an object or array; absent for anything that cannot
    // stand as the top level of a JSON text, and for an absent value.
    static std::optional<JSONBlob> fromValue(const Json* value);

    bool operator==(const JSONBlob&) const = default;
};

} // namespace pelu::bridge
