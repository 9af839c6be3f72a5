/*
 * Builds the head of the HTTP request the hook sends and trims the token meant for it. requestHead
 * checks the values before writing any of them and returns nothing rather than a partial head; the
 * values go in as they are, without escaping.
 */
#include "hook/HookRequest.h"

#include <charconv>

namespace pelu::hook {

namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

bool holdsLineBreak(std::string_view text) {
    return text.find_first_of("\r\n") != std::string_view::npos;
}

void appendHeader(std::string& head, std::string_view name, std::string_view value) {
    head.append(name);
    head.append(": ");
    head.append(value);
    head.append("\r\n");
}

} // namespace

std::optional<std::string> requestHead(const HookRequest& request, std::size_t bodySize) {
    // Checked first so that the subtraction from maxRequestBytes further down cannot wrap below
    // zero.
    if (bodySize > maxRequestBytes) {
        return std::nullopt;
    }
    // Path and token are wrapped as optionals so that one loop covers all five values; an absent
    // one is skipped.
    for (const std::optional<std::string_view>& value :
         {std::optional<std::string_view>(request.path),
          std::optional<std::string_view>(request.token), request.agent, request.app,
          request.tty}) {
        if (value && holdsLineBreak(*value)) {
            return std::nullopt;
        }
    }
    for (const TerminalIdField& field : terminalIdFields) {
        const std::optional<std::string_view>& value = request.ids.*field.member;
        if (value && holdsLineBreak(*value)) {
            return std::nullopt;
        }
    }

    char digits[24];
    auto [end, error] = std::to_chars(digits, digits + sizeof digits, bodySize);
    (void)error; // 24 digits hold any size_t

    std::string head;
    // Only a first guess at the size; the string grows when the other headers need more.
    head.reserve(160 + request.token.size());
    head.append("POST ");
    head.append(request.path);
    head.append(" HTTP/1.1\r\n");
    appendHeader(head, "x-pelu-token", request.token);
    if (request.agent) {
        appendHeader(head, "x-pelu-agent", *request.agent);
    }
    if (request.app) {
        appendHeader(head, "x-pelu-app", *request.app);
    }
    if (request.tty) {
        appendHeader(head, "x-pelu-tty", *request.tty);
    }
    for (const TerminalIdField& field : terminalIdFields) {
        if (const std::optional<std::string_view>& value = request.ids.*field.member) {
            appendHeader(head, field.header, *value);
        }
    }
    appendHeader(head, "Content-Length", std::string_view(digits, end));
    head.append("\r\n");

    // Compares by subtraction: with a body of 1048000 bytes the head may take up to 576.
    if (head.size() > maxRequestBytes - bodySize) {
        return std::nullopt;
    }
    return head;
}

std::optional<std::string_view> tokenFromFile(std::string_view content) {
    while (!content.empty() && isBlank(content.front())) {
        content.remove_prefix(1);
    }
    while (!content.empty() && isBlank(content.back())) {
        content.remove_suffix(1);
    }
    // Line breaks at either end are already trimmed as blanks, so "abc\n" passes as abc and only a
    // break between other characters is refused.
    if (content.empty() || holdsLineBreak(content)) {
        return std::nullopt;
    }
    return content;
}

} // namespace pelu::hook
