#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace pelu::bridge {

// nlohmann's default object type is a std::map, so every object we write has sorted keys.
using Json = nlohmann::json;

// The deepest nesting of arrays and objects we decode; deeper text is refused as undecodable.
inline constexpr int maxJsonDepth = 512;

// Strict JSON text to a value; nullopt when the text is not JSON (or nests too deep).
std::optional<Json> decodeJson(std::string_view text);

// Compact form: no added white space, keys sorted at every level, '/' left unescaped.
// Strings that are not valid UTF-8 have the bad bytes replaced rather than failing.
std::string encodeCompact(const Json& value);

// The decoded text when it is JSON of the given type, else an empty value of that type.
Json decodedOrEmpty(std::string_view text, Json::value_t type);

// Readers of agent JSON: a value of the wrong type under a known key counts as absent.
const Json* member(const Json& object, std::string_view key);
bool hasKey(const Json& object, std::string_view key);
const std::string* stringMember(const Json& object, std::string_view key);
std::optional<std::string> optionalString(const Json& object, std::string_view key);

} // namespace pelu::bridge
