#include "bridge/HTTPRequest.h"

#include "bridge/Text.h"

#include <cstdint>
#include <limits>
#include <string.h>

namespace pelu::bridge {

namespace {

constexpr std::string_view lineBreak = "\r\n";
constexpr std::string_view endOfHeaders = "\r\n\r\n";

// Where the first CR LF CR LF begins. glibc's memmem stays linear with few comparisons even on
// text made of near matches, where a naive search tests almost every byte.
std::optional<std::size_t> findEndOfHeaders(std::string_view data) {
    if (data.size() < endOfHeaders.size()) {
        return std::nullopt; // also keeps a null pointer of an empty view away from memmem
    }
    const void* found = memmem(data.data(), data.size(), endOfHeaders.data(), endOfHeaders.size());
    if (!found) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(static_cast<const char*>(found) - data.data());
}

bool equalsIgnoringASCIICase(std::string_view text, std::string_view lowerCased) {
    if (text.size() != lowerCased.size()) {
        return false;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (asciiLower(text[i]) != lowerCased[i]) {
            return false;
        }
    }
    return true;
}

struct RequestLine {
    std::string_view method;
    std::string_view path;
};

// The request line's words are separated by runs of spaces; there must be exactly three.
std::optional<RequestLine> readRequestLine(std::string_view line) {
    std::string_view words[3];
    std::size_t count = 0;
    std::size_t position = 0;
    while (true) {
        position = line.find_first_not_of(' ', position);
        if (position == std::string_view::npos) {
            break;
        }
        std::size_t end = line.find(' ', position);
        if (end == std::string_view::npos) {
            end = line.size();
        }
        if (count == 3) {
            return std::nullopt;
        }
        words[count++] = line.substr(position, end - position);
        position = end;
    }
    if (count != 3) {
        return std::nullopt;
    }
    return RequestLine{words[0], words[1]};
}

// Calls `visit(name, value)` for each header line in order, both trimmed, the name not yet
// lower-cased. False, after visiting the lines before it, at the first line without a colon.
template <class Visit> bool forEachHeader(std::string_view headerLines, Visit&& visit) {
    while (true) {
        const std::size_t end = headerLines.find(lineBreak);
        const std::string_view line = headerLines.substr(0, end);
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) {
            return false;
        }
        visit(trimHorizontalSpace(line.substr(0, colon)),
              trimHorizontalSpace(line.substr(colon + 1)));
        if (end == std::string_view::npos) {
            return true;
        }
        headerLines.remove_prefix(end + lineBreak.size());
    }
}

// The body length a "content-length" value declares: 0 when absent, empty or not a decimal
// integer with an optional sign; nullopt when negative. A number too large for 64 bits stands
// for a body that can never arrive within the size limit and is kept as the largest value.
std::optional<std::uint64_t> declaredBodyLength(std::optional<std::string_view> value) {
    if (!value || value->empty()) {
        return 0;
    }
    std::string_view digits = *value;
    const bool negative = digits.front() == '-';
    if (digits.front() == '+' || digits.front() == '-') {
        digits.remove_prefix(1);
    }
    if (digits.empty()) {
        return 0;
    }
    constexpr std::uint64_t largest = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t number = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') {
            return 0;
        }
        const auto digit = static_cast<std::uint64_t>(c - '0');
        number = number > (largest - digit) / 10 ? largest : number * 10 + digit;
    }
    if (negative && number != 0) {
        return std::nullopt;
    }
    return number;
}

} // namespace

HTTPParseResult HTTPRequest::parse(std::string_view data) {
    if (data.size() > maxRequestBytes) {
        return HTTPParseResult::invalid();
    }
    const std::optional<std::size_t> headerEnd = findEndOfHeaders(data);
    if (!headerEnd) {
        return HTTPParseResult::incomplete();
    }
    const std::string_view section = data.substr(0, *headerEnd);
    if (!isValidUTF8(section)) {
        return HTTPParseResult::invalid();
    }

    const std::size_t requestLineEnd = section.find(lineBreak);
    const std::optional<RequestLine> requestLine =
        readRequestLine(section.substr(0, requestLineEnd));
    if (!requestLine) {
        return HTTPParseResult::invalid();
    }
    std::string_view headerLines;
    const bool hasHeaderLines = requestLineEnd != std::string_view::npos;
    if (hasHeaderLines) {
        headerLines = section.substr(requestLineEnd + lineBreak.size());
    }

    // First pass: check every line and find the body length, without copying anything, since
    // most calls end up incomplete while the body is still arriving.
    std::optional<std::string_view> contentLength;
    if (hasHeaderLines &&
        !forEachHeader(headerLines, [&](std::string_view name, std::string_view value) {
            if (equalsIgnoringASCIICase(name, "content-length")) {
                contentLength = value;
            }
        })) {
        return HTTPParseResult::invalid();
    }
    const std::optional<std::uint64_t> bodyLength = declaredBodyLength(contentLength);
    if (!bodyLength) {
        return HTTPParseResult::invalid();
    }
    const std::string_view afterHeaders = data.substr(*headerEnd + endOfHeaders.size());
    if (afterHeaders.size() < *bodyLength) {
        return HTTPParseResult::incomplete();
    }

    HTTPRequest request;
    request.method = std::string(requestLine->method);
    request.path = std::string(requestLine->path);
    if (hasHeaderLines) {
        forEachHeader(headerLines, [&](std::string_view name, std::string_view value) {
            request.headers.insert_or_assign(asciiLowercased(name), std::string(value));
        });
    }
    request.body = std::string(afterHeaders.substr(0, static_cast<std::size_t>(*bodyLength)));
    return HTTPParseResult::complete(std::move(request));
}

} // namespace pelu::bridge
