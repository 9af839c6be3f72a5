#include "Json.h"

namespace pelu::bridge {

namespace {
// Builds the value like nlohmann's own DOM reader, and refuses text nested deeper than we
// allow: later copies, comparisons and writes of a value recurse once per level.
class DepthLimitedReader : public nlohmann::detail::json_sax_dom_parser<Json> {
public:
    explicit DepthLimitedReader(Json& result)
        : nlohmann::detail::json_sax_dom_parser<Json>(result, /*allow_exceptions=*/false) {}

    bool start_object(std::size_t size) { return deeper() && Base::start_object(size); }
    bool start_array(std::size_t size) { return deeper() && Base::start_array(size); }
    bool end_object() {
        --depth_;
        return Base::end_object();
    }
    bool end_array() {
        --depth_;
        return Base::end_array();
    }

private:
    using Base = nlohmann::detail::json_sax_dom_parser<Json>;
    bool deeper() { return ++depth_ <= maxJsonDepth; }
    int depth_ = 0;
};
} // namespace

std::optional<Json> decodeJson(std::string_view text) {
    // JSON never holds a raw zero byte, but the parser would stop at one and take the rest as
    // read: a text with junk after a zero byte must not pass as the part before it.
    if (text.find('\0') != std::string_view::npos) {
        return std::nullopt;
    }
    Json value;
    DepthLimitedReader reader(value);
    if (!Json::sax_parse(text.begin(), text.end(), &reader) || reader.is_errored()) {
        return std::nullopt;
    }
    return value;
}

Json decodedOrEmpty(std::string_view text, Json::value_t type) {
    std::optional<Json> value = decodeJson(text);
    return value && value->type() == type ? std::move(*value) : Json(type);
}

std::string encodeCompact(const Json& value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

const Json* member(const Json& object, std::string_view key) {
    if (!object.is_object()) {
        return nullptr;
    }
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

bool hasKey(const Json& object, std::string_view key) {
    return member(object, key) != nullptr;
}

const std::string* stringMember(const Json& object, std::string_view key) {
    const Json* value = member(object, key);
    return value && value->is_string() ? value->get_ptr<const std::string*>() : nullptr;
}

std::optional<std::string> optionalString(const Json& object, std::string_view key) {
    if (const std::string* s = stringMember(object, key)) {
        return *s;
    }
    return std::nullopt;
}

} // namespace pelu::bridge
