#include "orb/TextBlock.h"

#include "bridge/Text.h"
#include "orb/KeptValues.h"

#include <QCoreApplication>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QPainter>
#include <QTextLayout>
#include <QTextOption>
#include <cmath>
#include <tuple>

namespace pelu::orb {

namespace {

// Emoji come from the colour emoji font, whose glyphs FreeType decodes from PNG each time Qt asks
// for their size or draws them: about 100 µs a glyph, each time a text is laid out or painted
// (the "… is done ✨" bubble is a new text for every session). So an emoji standing alone is laid
// out as a stand-in stretched to its width, padded with joiners to its length so that positions
// in the text stay the same, and drawn from its glyphs as found once, without shaping again.
constexpr QChar standIn(0x25A1); // white square: in the text fonts, no emoji
constexpr QChar joiner(0x2060);  // word joiner: no width, no line break
constexpr char16_t emojiStyle = 0xFE0F;
constexpr char16_t zeroWidthJoiner = 0x200D;
// Emoji kept per font: more distinct emoji than this start afresh.
constexpr std::size_t keptEmoji = 256;

bool isEmoji(char32_t c) {
    return (c >= 0x2600 && c <= 0x27BF) || (c >= 0x2B00 && c <= 0x2BFF) ||
           (c >= 0x1F000 && c <= 0x1FAFF);
}

// Parts of sequences drawn as one glyph (skin tones, flags, keycaps, joined emoji): a text that
// has them is laid out and drawn as it is.
bool joinsOthers(char32_t c) {
    return c == zeroWidthJoiner || c == 0x20E3 || (c >= 0x1F3FB && c <= 0x1F3FF) ||
           (c >= 0x1F1E6 && c <= 0x1F1FF);
}

struct Emoji {
    qsizetype at = 0;
    qsizetype length = 0;
};

// The emoji of `text` that stand alone: one code point, maybe with the emoji style selector.
std::vector<Emoji> emojiIn(const QString& text) {
    std::vector<Emoji> found;
    for (qsizetype at = 0; at < text.size();) {
        qsizetype length = 0;
        const char32_t c = bridge::scalarAt(text, at, &length);
        if (joinsOthers(c))
            return {};
        if (isEmoji(c)) {
            qsizetype end = at + length;
            if (end < text.size() && text.at(end).unicode() == emojiStyle)
                ++end;
            found.push_back({at, end - at});
            at = end;
        } else {
            at += length;
        }
    }
    return found;
}

// What laying out and drawing an emoji takes, found once per emoji, font and size. Only the GUI
// thread lays out and draws text blocks.
struct EmojiGlyphs {
    // Stretches the stand-in to the emoji's advance.
    QTextCharFormat standInFormat;
    // The emoji's glyphs, placed from the start of their baseline: drawn as they are, they are
    // never shaped or measured again.
    QList<QGlyphRun> runs;
};

// The glyphs of `emoji` and the stand-in's format, found by one layout.
EmojiGlyphs glyphsOf(const TextFont& font, const QString& emoji) {
    QTextLayout layout(emoji, font.loaded());
    layout.beginLayout();
    const QTextLine line = layout.createLine();
    layout.endLayout();
    EmojiGlyphs glyphs;
    glyphs.runs = layout.glyphRuns();
    for (QGlyphRun& run : glyphs.runs) {
        QList<QPointF> positions = run.positions();
        for (QPointF& position : positions)
            position -= QPointF(line.x(), line.ascent());
        run.setPositions(positions);
    }
    QFont spaced = font.loaded();
    spaced.setLetterSpacing(QFont::AbsoluteSpacing,
                            line.horizontalAdvance() -
                                QFontMetricsF(font.loaded()).horizontalAdvance(standIn));
    glyphs.standInFormat.setFont(spaced);
    return glyphs;
}

using KeptEmoji = KeptValues<std::tuple<QString, QString>, EmojiGlyphs>;

KeptEmoji* keptEmojiGlyphs = nullptr;

// Kept until the application goes: fonts must not outlive it.
const EmojiGlyphs& emojiGlyphs(const TextFont& font, const QString& emoji) {
    if (!keptEmojiGlyphs) {
        keptEmojiGlyphs = new KeptEmoji(keptEmoji);
        qAddPostRoutine([] {
            delete keptEmojiGlyphs;
            keptEmojiGlyphs = nullptr;
        });
    }
    return keptEmojiGlyphs->get(std::make_tuple(font.loaded().key(), emoji),
                                [&] { return glyphsOf(font, emoji); });
}

} // namespace

TextBlock::TextBlock(QString text, TextFont font, qreal width, int maxLines)
    : font_(std::move(font)), width_(width) {
    lineHeight_ = std::ceil(font_.lineSpacing());
    // No line holds more characters than it is pixels wide, so the lines shown never need more
    // of the text than that: the rest is never laid out, however long the text.
    const qint64 room = static_cast<qint64>(maxLines) * static_cast<qint64>(std::ceil(width_)) + 1;
    const bool cut = room < text.size();
    if (cut) {
        qsizetype end = static_cast<qsizetype>(room);
        if (text.at(end - 1).isHighSurrogate())
            --end;
        text.truncate(end);
    }
    // Hard line breaks stay line breaks; QTextLayout wants them as U+2028.
    text.replace(QLatin1String("\r\n"), QString(QChar::LineSeparator));
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    text.replace(QLatin1Char('\r'), QChar::LineSeparator);

    // Laid out in the font as loaded, at its scale, each emoji as its stand-in.
    const std::vector<Emoji> emoji = emojiIn(text);
    QString laidOut = text;
    QList<QTextLayout::FormatRange> stretched;
    for (const Emoji& each : emoji) {
        laidOut[each.at] = standIn;
        for (qsizetype i = 1; i < each.length; ++i)
            laidOut[each.at + i] = joiner;
        stretched.push_back({static_cast<int>(each.at), 1,
                             emojiGlyphs(font_, text.mid(each.at, each.length)).standInFormat});
    }
    QTextLayout layout(laidOut, font_.loaded());
    layout.setFormats(stretched);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    int lastStart = 0;
    auto nextEmoji = emoji.begin();
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width_ * font_.scale());
        if (static_cast<int>(lines_.size()) == maxLines) {
            truncated_ = true;
            break;
        }
        lastStart = line.textStart();
        QString shown = text.mid(line.textStart(), line.textLength());
        while (!shown.isEmpty() && (shown.back() == QChar::LineSeparator || shown.back().isSpace()))
            shown.chop(1);
        // The line's runs: text between its emoji, each placed where the layout put it.
        std::vector<Run> runs;
        const qsizetype start = line.textStart(), end = start + shown.size();
        const auto xAt = [&](qsizetype at) {
            return (line.cursorToX(static_cast<int>(at)) - line.x()) / font_.scale();
        };
        qsizetype from = start;
        for (; nextEmoji != emoji.end() && nextEmoji->at < end; ++nextEmoji) {
            if (nextEmoji->at < start)
                continue;
            if (nextEmoji->at > from)
                runs.push_back({xAt(from), text.mid(from, nextEmoji->at - from), false});
            runs.push_back({xAt(nextEmoji->at), text.mid(nextEmoji->at, nextEmoji->length), true});
            from = nextEmoji->at + nextEmoji->length;
        }
        if (from < end || runs.empty())
            runs.push_back({runs.empty() ? 0 : xAt(from), text.mid(from, end - from), false});
        lines_.push_back(shown);
        runs_.push_back(std::move(runs));
    }
    layout.endLayout();
    truncated_ = truncated_ || cut;
    if (truncated_ && !lines_.empty()) {
        // The last line runs on into the rest of the text, cut to the width with "…".
        const QChar ellipsis(0x2026);
        QString& last = lines_.back();
        QString rest = text.mid(lastStart);
        rest.replace(QChar::LineSeparator, QLatin1Char(' '));
        const QString elided = font_.elidedText(rest, Qt::ElideRight, width_);
        if (elided.endsWith(ellipsis))
            last = elided;
        else // the cut falls on a hard line break
            last = font_.elidedText(last + ellipsis, Qt::ElideRight, width_);
        runs_.back() = {Run{0, last, false}};
    }
    height_ = lineHeight_ * static_cast<qreal>(lines_.size());
}

void TextBlock::paint(QPainter& painter, QPointF topLeft, const QColor& color) const {
    painter.save();
    painter.setPen(color);
    qreal y = topLeft.y() + font_.ascent();
    const qreal scale = font_.scale();
    for (const std::vector<Run>& runs : runs_) {
        for (const Run& run : runs) {
            const QPointF at(topLeft.x() + run.x, y);
            if (!run.emoji) {
                font_.draw(painter, at, run.text);
                continue;
            }
            painter.save();
            painter.scale(1.0 / scale, 1.0 / scale);
            for (const QGlyphRun& glyphs : emojiGlyphs(font_, run.text).runs)
                painter.drawGlyphRun(at * scale, glyphs);
            painter.restore();
        }
        y += lineHeight_;
    }
    painter.restore();
}

} // namespace pelu::orb
