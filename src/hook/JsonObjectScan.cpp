/*
 * Checks that a text is exactly one JSON object, splits it into its top-level members, and can
 * insert an event name without rewriting the rest. Scanner walks the text with a single index; its
 * string and value methods may stop midway when they fail, so callers give up at the first
 * failure. JsonObjectScan::read decodes keys with unescapeJsonString but takes values as raw text,
 * and withEventName uses that result to decide whether and how to insert.
 */
#include "hook/JsonObjectScan.h"

#include "hook/HookCommand.h"

#include <cstdint>

namespace pelu::hook {

namespace {

// Views a text it does not own, which must outlive it. The index never goes beyond the text's
// size, which keeps the substr calls in range.
class Scanner {
public:
    explicit Scanner(std::string_view text) : text_(text) {}

    std::size_t at() const { return at_; }
    bool atEnd() const { return at_ >= text_.size(); }

    void skipSpace() {
        while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t' ||
                                      text_[at_] == '\n' || text_[at_] == '\r')) {
            ++at_;
        }
    }

    // Takes the character when it is next, after white space.
    bool take(char c) {
        skipSpace();
        if (at_ < text_.size() && text_[at_] == c) {
            ++at_;
            return true;
        }
        return false;
    }

    // Leaves the character in place, so string can take the literal from its opening quote; white
    // space before it is still consumed.
    bool peek(char c) {
        skipSpace();
        return at_ < text_.size() && text_[at_] == c;
    }

    // A string literal, returned with its quotes; escapes are checked, not undone.
    std::optional<std::string_view> string() {
        skipSpace();
        const std::size_t start = at_;
        if (at_ >= text_.size() || text_[at_] != '"') {
            return std::nullopt;
        }
        ++at_;
        while (at_ < text_.size()) {
            const auto c = static_cast<unsigned char>(text_[at_]);
            if (c == '"') {
                ++at_;
                return text_.substr(start, at_ - start);
            }
            if (c < 0x20) {
                return std::nullopt;
            }
            if (c == '\\') {
                // Steps onto the escaped character here, so an escaped quote never reaches the
                // closing test.
                if (++at_ >= text_.size()) {
                    return std::nullopt;
                }
                const char e = text_[at_];
                if (e == 'u') {
                    for (int i = 0; i < 4; ++i) {
                        if (++at_ >= text_.size() || hexValue(text_[at_]) < 0) {
                            return std::nullopt;
                        }
                    }
                } else if (std::string_view("\"\\/bfnrt").find(e) == std::string_view::npos) {
                    return std::nullopt;
                }
            }
            ++at_;
        }
        return std::nullopt;
    }

    // One whole value of any kind, nested values included, without recursion.
    bool value() {
        std::vector<char> open; // the closing brackets still owed, innermost last
        // For [1,{"a":2}] the stack holds ] while 1 is read, then ] and } while 2 is read; the two
        // closing brackets empty it and end the value.
        for (;;) {
            // One value starts here.
            skipSpace();
            if (take('{')) {
                if (take('}')) {
                    // An empty object is a whole value.
                } else {
                    if (!string() || !take(':')) {
                        return false;
                    }
                    // The first key and its colon are already consumed, so the loop restarts at
                    // the member's value.
                    open.push_back('}');
                    continue;
                }
            } else if (take('[')) {
                if (!take(']')) {
                    open.push_back(']');
                    continue;
                }
            } else if (peek('"')) {
                if (!string()) {
                    return false;
                }
            } else if (!scalar()) {
                return false;
            }
            // A value ended: close what it completes, then expect the next one.
            for (;;) {
                // Tested before more white space is skipped, so the index stops right after the
                // value and read can slice its exact text.
                if (open.empty()) {
                    return true;
                }
                if (take(open.back())) {
                    open.pop_back();
                    continue;
                }
                if (!take(',')) {
                    return false;
                }
                // After a comma an object owes another key, while an array goes straight to a
                // value; a trailing comma fails either way, here or at the next value.
                if (open.back() == '}' && (!string() || !take(':'))) {
                    return false;
                }
                break;
            }
        }
    }

    static int hexValue(char c) {
        if (c >= '0' && c <= '9') {
            return c - '0';
        }
        if (c >= 'a' && c <= 'f') {
            return c - 'a' + 10;
        }
        if (c >= 'A' && c <= 'F') {
            return c - 'A' + 10;
        }
        return -1;
    }

private:
    // False when not even one digit was there, which makes "1." and "1e" invalid.
    bool digits() {
        const std::size_t start = at_;
        while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') {
            ++at_;
        }
        return at_ > start;
    }

    // A number, true, false or null.
    bool scalar() {
        for (std::string_view word : {"true", "false", "null"}) {
            if (text_.substr(at_, word.size()) == word) {
                at_ += word.size();
                return true;
            }
        }
        if (at_ < text_.size() && text_[at_] == '-') {
            ++at_;
        }
        // A leading zero stands alone: in 01 the scan stops before the 1, and the caller fails on
        // finding no comma, bracket or end there.
        if (at_ < text_.size() && text_[at_] == '0') {
            ++at_;
        } else if (!digits()) {
            return false;
        }
        if (at_ < text_.size() && text_[at_] == '.') {
            ++at_;
            if (!digits()) {
                return false;
            }
        }
        if (at_ < text_.size() && (text_[at_] == 'e' || text_[at_] == 'E')) {
            ++at_;
            if (at_ < text_.size() && (text_[at_] == '+' || text_[at_] == '-')) {
                ++at_;
            }
            if (!digits()) {
                return false;
            }
        }
        return true;
    }

    std::string_view text_;
    std::size_t at_ = 0;
};

// Writes one to four bytes, the first carrying the top bits and each later one six more: 0x20AC
// becomes E2 82 AC.
void appendUTF8(std::string& out, std::uint32_t codePoint) {
    if (codePoint < 0x80) {
        out += static_cast<char>(codePoint);
    } else if (codePoint < 0x800) {
        out += static_cast<char>(0xC0 | (codePoint >> 6));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else if (codePoint < 0x10000) {
        out += static_cast<char>(0xE0 | (codePoint >> 12));
        out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (codePoint >> 18));
        out += static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    }
}

// The four hexadecimal digits at `at` (already checked by the scanner).
std::uint32_t hex4(std::string_view text, std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        value = value * 16 + static_cast<std::uint32_t>(Scanner::hexValue(text[at + i]));
    }
    return value;
}

} // namespace

std::optional<std::string> unescapeJsonString(std::string_view literal) {
    Scanner scanner(literal);
    // Scanner::string skips leading white space, so the first character is tested separately; the
    // position test refuses anything after the closing quote. From here on each escape is known to
    // be complete, which lets the loop index ahead.
    if (literal.empty() || literal.front() != '"' || !scanner.string() ||
        scanner.at() != literal.size()) {
        return std::nullopt;
    }
    std::string out;
    out.reserve(literal.size());
    const std::string_view inner = literal.substr(1, literal.size() - 2);
    for (std::size_t i = 0; i < inner.size(); ++i) {
        if (inner[i] != '\\') {
            out += inner[i];
            continue;
        }
        const char e = inner[++i];
        switch (e) {
        case 'b':
            out += '\b';
            break;
        case 'f':
            out += '\f';
            break;
        case 'n':
            out += '\n';
            break;
        case 'r':
            out += '\r';
            break;
        case 't':
            out += '\t';
            break;
        case 'u': {
            std::uint32_t unit = hex4(inner, i + 1);
            // Moves to the last hexadecimal digit; the loop's own increment goes on from there.
            i += 4;
            if (unit >= 0xDC00 && unit <= 0xDFFF) {
                return std::nullopt;
            }
            if (unit >= 0xD800 && unit <= 0xDBFF) {
                // A high surrogate must be followed by an escaped low one.
                if (i + 6 >= inner.size() || inner[i + 1] != '\\' || inner[i + 2] != 'u') {
                    return std::nullopt;
                }
                // i is on the first escape's last digit, so the second escape has its backslash at
                // i + 1, its u at i + 2 and its digits from i + 3.
                const std::uint32_t low = hex4(inner, i + 3);
                if (low < 0xDC00 || low > 0xDFFF) {
                    return std::nullopt;
                }
                // Each surrogate carries ten bits: D83D and DE00 give 0x10000 + 0xF400 + 0x200 =
                // 0x1F600.
                unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                i += 6;
            }
            appendUTF8(out, unit);
            break;
        }
        default: // '"', '\\' and '/' stand for themselves
            out += e;
            break;
        }
    }
    return out;
}

std::optional<JsonObjectScan> JsonObjectScan::read(std::string_view text) {
    Scanner scanner(text);
    JsonObjectScan scan;
    if (!scanner.take('{')) {
        return std::nullopt;
    }
    if (!scanner.take('}')) {
        do {
            std::optional<std::string_view> key = scanner.string();
            if (!key || !scanner.take(':')) {
                return std::nullopt;
            }
            // Keys are stored decoded, so find matches one written with escapes. An unpaired
            // surrogate in a key fails the whole read, whereas in a value, which is only scanned,
            // it passes.
            std::optional<std::string> name = unescapeJsonString(*key);
            if (!name) {
                return std::nullopt;
            }
            scanner.skipSpace();
            const std::size_t start = scanner.at();
            if (!scanner.value()) {
                return std::nullopt;
            }
            scan.members.push_back({std::move(*name), text.substr(start, scanner.at() - start)});
        } while (scanner.take(','));
        if (!scanner.take('}')) {
            return std::nullopt;
        }
    }
    scanner.skipSpace();
    if (!scanner.atEnd()) {
        return std::nullopt;
    }
    return scan;
}

const JsonObjectScan::Member* JsonObjectScan::find(std::string_view key) const {
    // Goes backwards, so the last of several members with the same key wins.
    for (auto member = members.rbegin(); member != members.rend(); ++member) {
        if (member->key == key) {
            return &*member;
        }
    }
    return nullptr;
}

std::optional<std::string> withEventName(std::string_view body, std::string_view eventName) {
    // Such a word needs no JSON escaping, so it can be inserted as it stands.
    if (!isEventWord(eventName)) {
        return std::nullopt;
    }
    std::optional<JsonObjectScan> scan = JsonObjectScan::read(body);
    // A member under either spelling stops the insertion, whatever its value is.
    if (!scan || scan->find("hookEventName") || scan->find("hook_event_name")) {
        return std::nullopt;
    }
    // read accepted the body, so its first brace is the object's own, with at most white space
    // before it.
    const std::size_t brace = body.find('{') + 1;
    std::string result;
    result.reserve(body.size() + eventName.size() + 20);
    result.append(body.substr(0, brace));
    result.append("\"hookEventName\":\"");
    result.append(eventName);
    // With Stop, {} becomes {"hookEventName":"Stop"} and {"a":1} becomes
    // {"hookEventName":"Stop","a":1}; a comma with no member after it would be invalid JSON.
    result.append(scan->members.empty() ? "\"" : "\",");
    result.append(body.substr(brace));
    return result;
}

} // namespace pelu::hook
