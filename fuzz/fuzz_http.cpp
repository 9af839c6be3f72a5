// Reads arbitrary bytes as a hook request, whole and as the growing buffer of a connection that
// receives them in chunks, and checks what a complete request must satisfy.
#include "bridge/HTTPRequest.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace {

using pelu::bridge::HTTPParseResult;
using pelu::bridge::HTTPRequest;
using pelu::bridge::maxRequestBytes;
using Kind = HTTPParseResult::Kind;

void check(bool condition) {
    if (!condition) {
        __builtin_trap();
    }
}

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

bool isTrimmedLine(std::string_view text) {
    if (text.find("\r\n") != std::string_view::npos) {
        return false;
    }
    return text.empty() || (!isBlank(text.front()) && !isBlank(text.back()));
}

bool isDigits(std::string_view text) {
    if (text.empty()) {
        return false;
    }
    for (char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    return true;
}

void checkResult(std::string_view data, const HTTPParseResult& result) {
    check(result.request.has_value() == (result.kind == Kind::complete));
    if (data.size() > maxRequestBytes) {
        check(result.kind == Kind::invalid);
    }
    const std::size_t headerEnd = data.find("\r\n\r\n");
    if (headerEnd == std::string_view::npos && data.size() <= maxRequestBytes) {
        check(result.kind == Kind::incomplete);
    }
    if (result.kind != Kind::complete) {
        return;
    }
    const HTTPRequest& request = *result.request;

    // The body is the bytes right after the blank line.
    const std::size_t bodyStart = headerEnd + 4;
    check(data.size() - bodyStart >= request.body.size());
    check(data.substr(bodyStart, request.body.size()) == request.body);

    check(!request.method.empty() && !request.path.empty());
    check(request.method.find(' ') == std::string::npos);
    check(request.path.find(' ') == std::string::npos);
    // Words are split at spaces only: a tab may start or end one.
    check(request.method.find("\r\n") == std::string::npos);
    check(request.path.find("\r\n") == std::string::npos);
    for (const auto& [name, value] : request.headers) {
        check(isTrimmedLine(name) && isTrimmedLine(value));
        check(name.find(':') == std::string::npos);
        for (char c : name) {
            check(c < 'A' || c > 'Z');
        }
    }

    // The body length agrees with "content-length".
    const auto length = request.headers.find("content-length");
    if (length == request.headers.end()) {
        check(request.body.empty());
        return;
    }
    std::string_view value = length->second;
    const char sign = value.empty() ? '\0' : value.front();
    if (sign == '+' || sign == '-') {
        value.remove_prefix(1);
    }
    if (!isDigits(value)) {
        check(request.body.empty());
        return;
    }
    std::size_t declared = 0;
    for (char c : value) {
        declared = declared * 10 + static_cast<std::size_t>(c - '0');
        check(declared <= maxRequestBytes);
    }
    check(sign != '-' || declared == 0);
    check(request.body.size() == declared);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    const std::string_view data(reinterpret_cast<const char*>(bytes), size);
    const HTTPParseResult whole = HTTPRequest::parse(data);
    checkResult(data, whole);

    // The same bytes arriving in chunks: incomplete until they decide, then the same verdict
    // (and the same request) for every longer buffer.
    const std::size_t chunk = size == 0 ? 1 : 1 + bytes[0] % 97;
    std::string buffer;
    std::optional<HTTPParseResult> decided;
    for (std::size_t offset = 0; offset < size; offset += chunk) {
        buffer.append(data.substr(offset, chunk));
        const HTTPParseResult result = HTTPRequest::parse(buffer);
        checkResult(buffer, result);
        if (decided && buffer.size() <= maxRequestBytes) {
            check(result == *decided);
        } else if (result.kind != Kind::incomplete) {
            decided = result;
        }
    }
    check(HTTPRequest::parse(buffer) == whole);

    // A complete request ends exactly after its body: one byte less is still incomplete.
    if (whole.kind == Kind::complete) {
        const std::size_t end = data.find("\r\n\r\n") + 4 + whole.request->body.size();
        check(HTTPRequest::parse(data.substr(0, end)) == whole);
        check(HTTPRequest::parse(data.substr(0, end - 1)).kind == Kind::incomplete);
    }
    return 0;
}
