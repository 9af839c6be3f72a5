#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelu::hook {

// The top level of a JSON object, read without building its values: each member's key with its
// escapes undone, and the raw text of its value. The hook program has no JSON library; this is
// all it needs to look into an agent's body and into the saved status line.
struct JsonObjectScan {
    struct Member {
        std::string key;
        std::string_view value; // the value's JSON text, within the scanned text

        bool operator==(const Member&) const = default;
    };
    std::vector<Member> members;

    // Nothing unless the whole text (white space around it aside) is one JSON object of
    // strict JSON syntax. Bytes inside strings are taken as they are; their UTF-8 is not
    // checked. Nesting is followed without recursion, so any depth is safe.
    static std::optional<JsonObjectScan> read(std::string_view text);

    // The last member of that key (as a JSON reader keeps it), or none.
    const Member* find(std::string_view key) const;

    bool operator==(const JsonObjectScan&) const = default;
};

// The text of a JSON string literal (quotes included) with its escapes undone, "\u" escapes
// written as UTF-8. Nothing when it is not one whole valid string literal, a lone surrogate
// escape included.
std::optional<std::string> unescapeJsonString(std::string_view literal);

// The body with "hookEventName" set to `eventName`, for agents whose payloads may not name
// their event: only when the body is a JSON object holding neither "hookEventName" nor
// "hook_event_name", and only for a name of ASCII letters, digits and "_". The member is put
// first, right after the opening brace; everything else stays byte for byte. Nothing when the
// body is to be sent as it is.
std::optional<std::string> withEventName(std::string_view body, std::string_view eventName);

} // namespace pelu::hook
