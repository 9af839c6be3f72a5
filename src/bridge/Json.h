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

// What writing a decoded value back would change in the text beyond white space, key order and
// the way strings are escaped.
enum class JsonRewriteLoss {
    none,
    number,      // a number printed otherwise: past 64 bits, -0, 1e5, 1.50, or beyond a double
    repeatedKey, // an object naming one key twice, of which only the last value is kept
};

struct DecodedJson {
    std::optional<Json> value; // nullopt when the text is not JSON (or nests too deep)
    JsonRewriteLoss loss = JsonRewriteLoss::none;
};

// decodeJson that also tells what a rewrite of the value would lose. A number too large for a
// double leaves no value and is told as a number loss rather than as text that isn't JSON.
DecodedJson decodeJsonForRewrite(std::string_view text);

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
