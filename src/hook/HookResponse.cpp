/*
 * Decides from the raw bytes of an HTTP answer whether they hold a decision, hold none, or need
 * more reading. read keeps nothing between calls: the caller passes all the bytes so far each
 * time, and the head is parsed again. The status line is checked before the headers, so a complete
 * head with another status settles the result without waiting for its body. The returned body is a
 * view into the received bytes and lives only as long as they do.
 */
#include "hook/HookResponse.h"

#include <charconv>

namespace pelu::hook {

namespace {

using State = HookResponse::State;

constexpr std::string_view headEnd = "\r\n\r\n";

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    return text;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] - 'A' + 'a') : a[i];
        char y = b[i] >= 'A' && b[i] <= 'Z' ? static_cast<char>(b[i] - 'A' + 'a') : b[i];
        if (x != y) {
            return false;
        }
    }
    return true;
}

// The character after the code must be a space or the end, so "HTTP/1.1 2001" is refused and a
// line without a reason phrase passes.
bool isOkStatusLine(std::string_view line) {
    constexpr std::string_view ok = "HTTP/1.1 200";
    return line.starts_with(ok) && (line.size() == ok.size() || line[ok.size()] == ' ');
}

// The "Content-Length" of the header lines. The last line that names it counts; its value must
// be a plain decimal number.
struct Length {
    bool given = false;
    bool valid = true;
    std::size_t count = 0;
};

Length contentLength(std::string_view headerLines) {
    Length length;
    while (!headerLines.empty()) {
        std::size_t lineEnd = headerLines.find("\r\n");
        // The head is cut before its final line break, so its last line has no terminator and find
        // gives npos; substr then takes the rest.
        std::string_view line = headerLines.substr(0, lineEnd);
        headerLines.remove_prefix(lineEnd == std::string_view::npos ? headerLines.size()
                                                                    : lineEnd + 2);
        std::size_t colon = line.find(':');
        if (colon == std::string_view::npos ||
            !equalsIgnoringCase(trimmed(line.substr(0, colon)), "content-length")) {
            continue;
        }
        std::string_view value = trimmed(line.substr(colon + 1));
        // Overwrites what an earlier such line gave, validity included.
        length.given = true;
        length.count = 0;
        auto [end, error] =
            std::from_chars(value.data(), value.data() + value.size(), length.count);
        // The end check refuses "12 bytes" and "12,12"; the error check refuses a number too large
        // for size_t.
        length.valid = !value.empty() && value.front() >= '0' && value.front() <= '9' &&
                       error == std::errc() && end == value.data() + value.size();
    }
    return length;
}

} // namespace

HookResponse HookResponse::read(std::string_view received, bool ended) {
    if (received.size() > maxResponseBytes) {
        return {.state = State::noDecision};
    }
    std::size_t end = received.find(headEnd);
    if (end == std::string_view::npos) {
        return {.state = ended ? State::noDecision : State::incomplete};
    }
    std::string_view head = received.substr(0, end);
    std::size_t statusEnd = head.find("\r\n");
    std::string_view statusLine = head.substr(0, statusEnd);
    if (!isOkStatusLine(statusLine)) {
        return {.state = State::noDecision};
    }
    std::string_view body = received.substr(end + headEnd.size());
    Length length = contentLength(statusEnd == std::string_view::npos ? std::string_view()
                                                                      : head.substr(statusEnd + 2));
    if (!length.given) {
        return ended ? HookResponse{.state = State::decision, .body = body}
                     : HookResponse{.state = State::incomplete};
    }
    if (!length.valid) {
        return {.state = State::noDecision};
    }
    // A length of 0 is met at once and gives a decision with an empty body.
    if (body.size() >= length.count) {
        return {.state = State::decision, .body = body.substr(0, length.count)};
    }
    return {.state = ended ? State::noDecision : State::incomplete};
}

} // namespace pelu::hook
