#pragma once

#include <string>
#include <string_view>

namespace pelu::bridge {

// Trimming of UTF-8 text at both ends.
// Horizontal white space: tab and the space separators (U+0020, U+00A0, U+1680,
// U+2000...U+200A, U+202F, U+205F, U+3000); line breaks stay.
std::string_view trimHorizontalSpace(std::string_view text);
// The same plus line breaks (LF, VT, FF, CR, U+0085, U+2028, U+2029).
std::string_view trimWhitespaceAndNewlines(std::string_view text);

char asciiLower(char c);
std::string asciiLowercased(std::string_view text);

} // namespace pelu::bridge
