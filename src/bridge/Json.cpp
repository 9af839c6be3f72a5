#include "bridge/Json.h"

#include <unordered_set>
#include <vector>

namespace pelu::bridge {

namespace {

// Whether the serialiser prints the double as the text it was read from. The reader puts the
// locale's decimal point in a number's text, so any character a JSON number can't hold stands
// for the point.
bool printsBackAs(double value, const std::string& text) {
    const std::string printed = Json(value).dump();
    if (printed.size() != text.size()) {
        return false;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const bool numberCharacter =
            (c >= '0' && c <= '9') || c == '-' || c == '+' || c == 'e' || c == 'E';
        if ((numberCharacter ? c : '.') != printed[i]) {
            return false;
        }
    }
    return true;
}

// Builds the value like nlohmann's own DOM reader, and refuses text nested deeper than we
// allow: later copies, comparisons and writes of a value recurse once per level. When asked,
// it also notes what writing the value back would lose.
class DepthLimitedReader : public nlohmann::detail::json_sax_dom_parser<Json> {
public:
    DepthLimitedReader(Json& result, bool noticeLosses)
        : nlohmann::detail::json_sax_dom_parser<Json>(result, /*allow_exceptions=*/false),
          noticeLosses_(noticeLosses) {}

    bool start_object(std::size_t size) {
        if (noticeLosses_) {
            keys_.emplace_back();
        }
        return deeper() && Base::start_object(size);
    }
    bool start_array(std::size_t size) { return deeper() && Base::start_array(size); }
    bool end_object() {
        --depth_;
        if (noticeLosses_) {
            keys_.pop_back();
        }
        return Base::end_object();
    }
    bool end_array() {
        --depth_;
        return Base::end_array();
    }
    bool key(std::string& name) {
        if (noticeLosses_ && !keys_.back().insert(name).second) {
            lose(JsonRewriteLoss::repeatedKey);
        }
        return Base::key(name);
    }
    // Numbers without a sign come as unsigned: a signed zero was written "-0".
    bool number_integer(Json::number_integer_t value) {
        if (noticeLosses_ && value == 0) {
            lose(JsonRewriteLoss::number);
        }
        return Base::number_integer(value);
    }
    bool number_float(Json::number_float_t value, const std::string& text) {
        if (noticeLosses_ && !printsBackAs(value, text)) {
            lose(JsonRewriteLoss::number);
        }
        return Base::number_float(value, text);
    }
    template <class Exception>
    bool parse_error(std::size_t position, const std::string& token, const Exception& error) {
        constexpr int numberOverflow = 406;
        if (noticeLosses_ && error.id == numberOverflow) {
            lose(JsonRewriteLoss::number);
        }
        return Base::parse_error(position, token, error);
    }

    JsonRewriteLoss loss() const { return loss_; }

private:
    using Base = nlohmann::detail::json_sax_dom_parser<Json>;
    bool deeper() { return ++depth_ <= maxJsonDepth; }
    void lose(JsonRewriteLoss loss) {
        if (loss_ == JsonRewriteLoss::none) {
            loss_ = loss;
        }
    }
    int depth_ = 0;
    bool noticeLosses_;
    std::vector<std::unordered_set<std::string>> keys_; // of each open object, when noticing
    JsonRewriteLoss loss_ = JsonRewriteLoss::none;
};

DecodedJson decode(std::string_view text, bool noticeLosses) {
    // JSON never holds a raw zero byte, but the parser would stop at one and take the rest as
    // read: a text with junk after a zero byte must not pass as the part before it.
    if (text.find('\0') != std::string_view::npos) {
        return {};
    }
    Json value;
    DepthLimitedReader reader(value, noticeLosses);
    const bool parsed = Json::sax_parse(text.begin(), text.end(), &reader) && !reader.is_errored();
    return {parsed ? std::optional<Json>(std::move(value)) : std::nullopt, reader.loss()};
}

} // namespace

std::optional<Json> decodeJson(std::string_view text) {
    return decode(text, false).value;
}

DecodedJson decodeJsonForRewrite(std::string_view text) {
    return decode(text, true);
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
