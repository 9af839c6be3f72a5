#include "Text.h"

namespace pelu::bridge {

namespace {

// Byte length of the white space character the `size` bytes at `p` begin with, or 0.
std::size_t spaceLength(const unsigned char* p, std::size_t size, bool newlines) {
    if (size >= 1 && (p[0] == ' ' || p[0] == '\t')) {
        return 1;
    }
    if (newlines && size >= 1 && p[0] >= '\n' && p[0] <= '\r') {
        return 1;
    }
    if (size >= 2 && p[0] == 0xC2 && (p[1] == 0xA0 || (newlines && p[1] == 0x85))) {
        return 2;
    }
    if (size >= 3) {
        const bool space =
            (p[0] == 0xE1 && p[1] == 0x9A && p[2] == 0x80) ||
            (p[0] == 0xE2 && p[1] == 0x80 && ((p[2] >= 0x80 && p[2] <= 0x8A) || p[2] == 0xAF)) ||
            (newlines && p[0] == 0xE2 && p[1] == 0x80 && (p[2] == 0xA8 || p[2] == 0xA9)) ||
            (p[0] == 0xE2 && p[1] == 0x81 && p[2] == 0x9F) ||
            (p[0] == 0xE3 && p[1] == 0x80 && p[2] == 0x80);
        if (space) {
            return 3;
        }
    }
    return 0;
}

const unsigned char* bytesOf(std::string_view text) {
    return reinterpret_cast<const unsigned char*>(text.data());
}

std::string_view trimmed(std::string_view text, bool newlines) {
    while (std::size_t n = spaceLength(bytesOf(text), text.size(), newlines)) {
        text.remove_prefix(n);
    }
    // UTF-8 synchronises itself: a whole space character in the last bytes is one there.
    bool removed = true;
    while (removed) {
        removed = false;
        for (std::size_t length = 1; length <= 3 && length <= text.size(); ++length) {
            const std::size_t start = text.size() - length;
            if (spaceLength(bytesOf(text) + start, length, newlines) == length) {
                text.remove_suffix(length);
                removed = true;
                break;
            }
        }
    }
    return text;
}

} // namespace

std::string_view trimHorizontalSpace(std::string_view text) {
    return trimmed(text, false);
}

std::string_view trimWhitespaceAndNewlines(std::string_view text) {
    return trimmed(text, true);
}

char asciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string asciiLowercased(std::string_view text) {
    std::string result(text);
    for (char& c : result) {
        c = asciiLower(c);
    }
    return result;
}

} // namespace pelu::bridge
