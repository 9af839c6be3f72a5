#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace pelu::bridge {

// The most a connection may have sent before its request is complete. Exactly this many bytes
// are still read; one more and the request is invalid.
inline constexpr std::size_t maxRequestBytes = 1048576;

struct HTTPParseResult;

// One complete request of the small HTTP/1.1 subset the hook program speaks: one request per
// connection, the body framed by "Content-Length".
struct HTTPRequest {
    std::string method; // first word of the request line, as sent
    std::string path;   // second word, as sent: no unescaping, the query not split off
    std::map<std::string, std::string> headers; // names ASCII lower-cased, names and values trimmed
    std::string body;                           // exactly "Content-Length" bytes

    // Reads everything received so far on a connection. Stateless: pass the whole buffer each
    // time. Only a complete request copies its body out of `data`.
    static HTTPParseResult parse(std::string_view data);

    bool operator==(const HTTPRequest&) const = default;
};

struct HTTPParseResult {
    enum class Kind {
        complete,   // the bytes hold a whole request
        incomplete, // more bytes may complete it
        invalid,    // the bytes can never form an acceptable request
    };

    Kind kind = Kind::incomplete;
    std::optional<HTTPRequest> request; // present exactly when complete

    static HTTPParseResult complete(HTTPRequest request) {
        return {Kind::complete, std::move(request)};
    }
    static HTTPParseResult incomplete() { return {Kind::incomplete, std::nullopt}; }
    static HTTPParseResult invalid() { return {Kind::invalid, std::nullopt}; }

    bool operator==(const HTTPParseResult&) const = default;
};

} // namespace pelu::bridge
