#pragma once

#include <QString>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace pelu::bridge {

// Trimming of UTF-8 text at both ends.
// Horizontal white space: tab and the space separators (U+0020, U+00A0, U+1680,
// U+2000...U+200A, U+202F, U+205F, U+3000); line breaks stay.
std::string_view trimHorizontalSpace(std::string_view text);
// The same plus line breaks (LF, VT, FF, CR, U+0085, U+2028, U+2029).
std::string_view trimWhitespaceAndNewlines(std::string_view text);

// Strict UTF-8: no stray continuation bytes, overlong forms, surrogates, code points above
// U+10FFFF or cut-off sequences.
bool isValidUTF8(std::string_view text);

// The text after the last "/", ignoring trailing slashes ("/" itself stays "/").
std::string lastPathComponent(std::string_view path);
// What a working folder is called in sentences and on cards: its last path component, or the
// folder string itself when that is empty.
std::string projectName(std::string_view folder);

// User-perceived characters (grapheme clusters) of UTF-8 text, and the text of its first `count`
// of them: a character made of several code points is never cut.
std::size_t characterCount(std::string_view text);
std::string leadingCharacters(std::string_view text, std::size_t count);

// The code point of `text` that starts at `at` (a surrogate pair read as one), and in `length`
// how many UTF-16 units it takes; an unpaired surrogate reads as itself.
char32_t scalarAt(const QString& text, qsizetype at, qsizetype* length);

// Agent and user text as a card shows it: every control (Cc) and format (Cf) character is
// removed (carriage returns, zero-width joiners, bidirectional marks, embeddings, overrides and
// isolates, soft hyphens, tag characters, ...) except tab and line feed. Nothing else changes.
// Without it an agent could reorder or hide part of what the user is asked to allow.
QString cleanText(const QString& text);
QString cleanText(std::string_view utf8);

// Text that must stay on one line: line breaks and tabs read as spaces.
QString oneLine(QString text);
// Text from outside (a model server, an agent) made fit to speak, store or quote to a brain:
// cleaned as above, with CR LF, CR, U+0085, U+2028 and U+2029 read as "\n" first and a tab as a
// space. With `oneLine`, each run of line breaks and the white space around it becomes one
// space. The result is trimmed and holds at most `maxCharacters` characters as a reader sees
// them, a cut one ending in "…".
std::string cleanedText(std::string_view text, std::size_t maxCharacters, bool oneLine = false);

// The pieces of `text` between the separators, empty ones dropped ("a//b/" gives "a", "b").
std::vector<std::string_view> splitNonEmpty(std::string_view text, char separator);

char asciiLower(char c);
std::string asciiLowercased(std::string_view text);

} // namespace pelu::bridge
