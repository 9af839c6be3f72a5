/*
 * Helpers for trimming, checking, splitting, cleaning and shortening text. Some work directly on
 * UTF-8 bytes, while counting, cutting and cleaning go through QString to use Unicode's character
 * data. The fullest path is `cleanedText`, which decodes its input, unifies line breaks, drops
 * invisible characters, trims the ends and finally cuts to a number of user-visible characters. No
 * state is shared between calls, but trimming and splitting return views into the caller's text,
 * which must outlive them.
 */
#include "bridge/Text.h"

#include <QString>
#include <QTextBoundaryFinder>

namespace pelu::bridge {

namespace {

// Byte length of the white space character the `size` bytes at `p` begin with, or 0.
std::size_t spaceLength(const unsigned char* p, std::size_t size, bool newlines) {
    if (size >= 1 && (p[0] == ' ' || p[0] == '\t')) {
        return 1;
    }
    // LF, VT, FF and CR have adjacent codes, so one range covers them all.
    if (newlines && size >= 1 && p[0] >= '\n' && p[0] <= '\r') {
        return 1;
    }
    if (size >= 2 && p[0] == 0xC2 && (p[1] == 0xA0 || (newlines && p[1] == 0x85))) {
        return 2;
    }
    // The sizes are tested before the bytes are read, so a sequence cut short at the end is never
    // read past. As an example, E2 80 83 (U+2003) lies in the 80 to 8A range and counts, while E2
    // 80 8B (U+200B, zero width) does not.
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
    // Ends on empty text too, since no bytes give length 0.
    while (std::size_t n = spaceLength(bytesOf(text), text.size(), newlines)) {
        text.remove_prefix(n);
    }
    // UTF-8 synchronises itself: a whole space character in the last bytes is one there.
    bool removed = true;
    while (removed) {
        removed = false;
        for (std::size_t length = 1; length <= 3 && length <= text.size(); ++length) {
            const std::size_t start = text.size() - length;
            // The space must fill the whole tail. With "a b" the last two bytes are " b", where a
            // space of length 1 is found, not 2, so the "b" stays. With a final C2 A0, one byte
            // alone matches nothing and two match.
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

// Strict UTF-8: rejects stray continuation bytes, overlong forms, the surrogates
// U+D800...U+DFFF, code points above U+10FFFF and sequences cut short.
bool isValidUTF8(std::string_view text) {
    const unsigned char* bytes = bytesOf(text);
    const std::size_t size = text.size();
    std::size_t i = 0;
    while (i < size) {
        const unsigned char lead = bytes[i];
        if (lead < 0x80) {
            ++i;
            continue;
        }
        // Sequence length and the allowed range of the second byte; the range is what rules out
        // overlong forms, surrogates and code points beyond U+10FFFF.
        std::size_t length = 0;
        // An ordinary continuation byte; the branches below narrow one end where needed. E0 80 80
        // fails the raised low bound as overlong, ED A0 80 would be U+D800, and F4 90 80 80 would
        // be U+110000.
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead == 0xE0) {
            length = 3;
            low = 0xA0;
        } else if ((lead >= 0xE1 && lead <= 0xEC) || lead == 0xEE || lead == 0xEF) {
            length = 3;
        } else if (lead == 0xED) {
            length = 3;
            high = 0x9F;
        } else if (lead == 0xF0) {
            length = 4;
            low = 0x90;
        } else if (lead >= 0xF1 && lead <= 0xF3) {
            length = 4;
        } else if (lead == 0xF4) {
            length = 4;
            high = 0x8F;
        } else {
            return false; // a continuation byte, C0, C1 or F5...FF
        }
        // Must come before the reads below, which rely on the full sequence being there. The
        // subtraction can't wrap because i < size.
        if (size - i < length) {
            return false;
        }
        if (bytes[i + 1] < low || bytes[i + 1] > high) {
            return false;
        }
        // Only the second byte has a narrowed range; later ones need just the 10xxxxxx pattern.
        for (std::size_t k = 2; k < length; ++k) {
            if ((bytes[i + k] & 0xC0) != 0x80) {
                return false;
            }
        }
        i += length;
    }
    return true;
}

// Trailing slashes are ignored: "/a/b//" gives "b". A path made only of slashes gives "/", and an
// empty one gives an empty string.
std::string lastPathComponent(std::string_view path) {
    size_t end = path.find_last_not_of('/');
    if (end == std::string_view::npos) {
        return path.empty() ? std::string() : std::string("/");
    }
    std::string_view trimmed = path.substr(0, end + 1);
    size_t slash = trimmed.rfind('/');
    return std::string(slash == std::string_view::npos ? trimmed : trimmed.substr(slash + 1));
}

std::string projectName(std::string_view folder) {
    std::string last = lastPathComponent(folder);
    return last.empty() ? std::string(folder) : last;
}

// Independent of the locale and leaves bytes from 0x80 up alone, so lower-casing can't damage
// multi-byte UTF-8.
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

// Counts grapheme clusters, not bytes or code points: "e" followed by a combining accent is one.
// The finder starts at 0 and returns -1 past the end, so empty text gives 0.
std::size_t characterCount(std::string_view text) {
    const QString string = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, string);
    std::size_t count = 0;
    while (finder.toNextBoundary() > 0) {
        ++count;
    }
    return count;
}

// Cuts only at grapheme boundaries, so no accent is parted from its letter. Text with fewer than
// `count` clusters comes back byte for byte; otherwise the result has been through QString, where
// invalid UTF-8 is replaced.
std::string leadingCharacters(std::string_view text, std::size_t count) {
    const QString string = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, string);
    qsizetype end = 0;
    for (std::size_t seen = 0; seen < count; ++seen) {
        const qsizetype boundary = finder.toNextBoundary();
        if (boundary < 0) {
            return std::string(text);
        }
        end = boundary;
    }
    return string.left(end).toStdString();
}

// `at` must be a valid index. A surrogate without its partner is returned as it is with length 1,
// so a caller stepping by `length` always moves on.
char32_t scalarAt(const QString& text, qsizetype at, qsizetype* length) {
    const QChar unit = text.at(at);
    if (unit.isHighSurrogate() && at + 1 < text.size() && text.at(at + 1).isLowSurrogate()) {
        *length = 2;
        return QChar::surrogateToUcs4(unit, text.at(at + 1));
    }
    *length = 1;
    return unit.unicode();
}

// Drops control and format characters except tab and LF. That includes CR, the bidirectional
// overrides and the zero width joiner, so a joined emoji falls apart into its members. Stepping by
// whole scalars lets characters outside the basic plane be judged by their real category.
QString cleanText(const QString& text) {
    QString out;
    out.reserve(text.size());
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n;) {
        qsizetype length = 1;
        const char32_t scalar = scalarAt(text, i, &length);
        const QChar::Category category = QChar::category(scalar);
        const bool kept = scalar == U'\t' || scalar == U'\n' ||
                          (category != QChar::Other_Control && category != QChar::Other_Format);
        if (kept) {
            out.append(QStringView(text).mid(i, length));
        }
        i += length;
    }
    return out;
}

QString cleanText(std::string_view utf8) {
    return cleanText(QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())));
}

// Replaces one for one without merging, so "a\n\nb" gets two spaces. CR is not touched here;
// `cleanText` removes it.
QString oneLine(QString text) {
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    text.replace(QLatin1Char('\t'), QLatin1Char(' '));
    text.replace(QChar::LineSeparator, QLatin1Char(' '));
    text.replace(QChar::ParagraphSeparator, QLatin1Char(' '));
    return text;
}

namespace {

bool isLineBreak(char32_t c) {
    return c == U'\n' || c == U'\r' || c == 0x0B || c == 0x0C || c == 0x85 || c == 0x2028 ||
           c == 0x2029;
}

} // namespace

std::string cleanedText(std::string_view text, std::size_t maxCharacters, bool oneLine) {
    if (maxCharacters == 0) {
        return {};
    }
    const QString string = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    // Line breaks of every kind become LF, or a space where the text keeps to one line, and a
    // run of them with the space around it counts once.
    QString lines;
    lines.reserve(string.size());
    bool afterBreak = false;
    // Going by UTF-16 unit is enough, as every line break and space handled here is a single unit;
    // surrogate halves are copied through in order.
    for (qsizetype i = 0; i < string.size(); ++i) {
        QChar c = string[i];
        if (c == u'\r' && i + 1 < string.size() && string[i + 1] == u'\n') {
            continue; // the LF that follows stands for the pair
        }
        if (c == u'\t') {
            c = u' ';
        }
        if (isLineBreak(c.unicode())) {
            if (!oneLine) {
                lines.append(u'\n');
                continue;
            }
            // Spaces before the break go first, then one is added, unless nothing precedes it.
            // `afterBreak` swallows the spaces that follow, so "a \n\n b" becomes "a b".
            while (lines.endsWith(u' ')) {
                lines.chop(1);
            }
            if (!lines.isEmpty()) {
                lines.append(u' ');
            }
            afterBreak = true;
            continue;
        }
        if (afterBreak && c == u' ') {
            continue;
        }
        afterBreak = false;
        lines.append(c);
    }
    // Cleaning has to follow the loop: `cleanText` drops CR, VT, FF and U+0085, which would
    // otherwise vanish without leaving a break and join two lines.
    const QByteArray utf8 = cleanText(lines).toUtf8();
    const std::string_view whole =
        trimWhitespaceAndNewlines(std::string_view(utf8.constData(), utf8.size()));
    std::string head = leadingCharacters(whole, maxCharacters);
    // `whole` is valid UTF-8 by now, so equal sizes mean nothing was cut.
    if (head.size() == whole.size()) {
        return head;
    }
    // One character is given up for the ellipsis: "abcdef" with a limit of 4 becomes "abc…".
    // Trimming again avoids a space before it, and a limit of 1 leaves the ellipsis alone.
    head = std::string(trimWhitespaceAndNewlines(leadingCharacters(whole, maxCharacters - 1)));
    return head + "\u2026";
}

std::vector<std::string_view> splitNonEmpty(std::string_view text, char separator) {
    std::vector<std::string_view> pieces;
    size_t start = 0;
    // The last piece sets `start` to size + 1, which ends the loop. "a,,b," gives "a" and "b";
    // empty text gives no pieces.
    while (start <= text.size()) {
        size_t end = text.find(separator, start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        if (end > start) {
            pieces.push_back(text.substr(start, end - start));
        }
        start = end + 1;
    }
    return pieces;
}

} // namespace pelu::bridge
