#include "assistant/VoiceCommand.h"

#include <QString>
#include <QStringList>
#include <array>
#include <regex>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace pelu::assistant {

namespace {

using Phrases = std::vector<std::string_view>;

// Tested in this order, so "ok no" denies and "don't do it" is no "do it".
const std::array<std::pair<VoiceCommand, Phrases>, 3>& commandTable() {
    static const std::array<std::pair<VoiceCommand, Phrases>, 3> table{{
        {VoiceCommand::deny,
         {"deny", "no", "nope", "don't", "do not", "stop", "reject", "cancel", "block"}},
        {VoiceCommand::status,
         {"status", "what's claude doing", "what is claude doing", "what's my ai doing",
          "what is my ai doing", "what are my agents doing", "what's codex doing",
          "what's gemini doing", "what's happening", "what is happening", "how's it going",
          "what's up", "update"}},
        {VoiceCommand::allow,
         {"allow", "yes", "yeah", "yep", "approve", "go ahead", "do it", "okay", "ok", "sure",
          "accept"}},
    }};
    return table;
}

// What the recogniser writes for "Claude".
const std::set<std::string, std::less<>> claudeMishearings{"cloud", "claud", "clawed",  "clod",
                                                           "clyde", "klaud", "claude's"};

// Words that can open the wake phrase; "a" is how the recogniser often writes a short "hey".
const std::set<std::string, std::less<>> greetingWords{"hey", "hay", "hi", "okay", "ok", "a"};

// One word for the whole phrase: greeting and name run together, and the dictionary words the
// recogniser writes for a quick "hey pelu" ("capello" in recordings, the others sound alike).
const std::set<std::string, std::less<>> joinedWakeForms{"heypelu", "capello", "cappello",
                                                         "kaplow"};

// The name, and what the recogniser's language model writes for it after a greeting. The name
// is in no dictionary, so it comes out as the nearest words that are: "palin", "pellet" and
// "paladin" are what it wrote for "pelu" in recordings; the rest share its sounds. Ordinary
// words that follow "a" in everyday speech ("pillow", "pal") are left out on purpose.
const std::set<std::string, std::less<>> nameVariants{
    "pelu", "palin", "pellet", "paladin", "pellow", "bello", "belo", "peru", "pele"};

// Everyday words of six letters or fewer that end like the name: "a clue" and "a blue one" wake
// nothing.
const std::set<std::string, std::less<>> nameRejects{"blue", "clue", "glue", "flu",
                                                     "flew", "blew", "slew", "value"};

// The name's last syllable, "loo", as it is spelled at the end of a word.
const std::regex& nameTailPattern() {
    static const std::regex pattern("ll?(u|ue|oo|ou|ew)$");
    return pattern;
}

// After a greeting, two words are tried before one.
constexpr std::array<std::size_t, 2> nameSpans{2, 1};
// The longest word the tail alone may make the name, in characters.
constexpr std::size_t nameSoundAlikeLimit = 6;

std::vector<std::string> words(const std::string& text) {
    std::vector<std::string> result;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find(' ', start);
        if (end == std::string::npos)
            end = text.size();
        if (end > start)
            result.emplace_back(text, start, end - start);
        start = end + 1;
    }
    return result;
}

std::string joined(const std::vector<std::string>& words, std::size_t from) {
    std::string result;
    for (std::size_t i = from; i < words.size(); ++i) {
        if (!result.empty())
            result += ' ';
        result += words[i];
    }
    return result;
}

std::size_t characterCount(std::string_view utf8) {
    std::size_t count = 0;
    for (const char byte : utf8)
        count += (static_cast<unsigned char>(byte) & 0xC0) != 0x80;
    return count;
}

bool isName(const std::string& candidate) {
    if (nameVariants.contains(candidate))
        return true;
    return characterCount(candidate) <= nameSoundAlikeLimit && !nameRejects.contains(candidate) &&
           std::regex_search(candidate, nameTailPattern());
}

} // namespace

std::string normalizeVoiceText(std::string_view text) {
    QString lower = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toLower();
    lower.replace(QChar(0x2019), QChar(u'\''));
    std::u32string kept;
    kept.reserve(static_cast<std::size_t>(lower.size()));
    for (const char32_t c : lower.toStdU32String()) {
        const bool keep = QChar::isLetter(c) || QChar::isMark(c) || c == U'\'';
        kept += keep ? c : U' ';
    }
    QStringList result = QString::fromStdU32String(kept).split(u' ', Qt::SkipEmptyParts);
    for (QString& word : result) {
        if (claudeMishearings.contains(word.toStdString()))
            word = QStringLiteral("claude");
    }
    return result.join(u' ').toStdString();
}

std::optional<VoiceCommand> parseVoiceCommand(std::string_view text) {
    const std::string normalized = normalizeVoiceText(text);
    if (words(normalized).size() > 5)
        return std::nullopt;
    const std::string padded = ' ' + normalized + ' ';
    for (const auto& [command, phrases] : commandTable()) {
        for (const std::string_view phrase : phrases) {
            if (padded.find(' ' + std::string(phrase) + ' ') != std::string::npos)
                return command;
        }
    }
    return std::nullopt;
}

std::optional<std::string> afterWakeWord(std::string_view text) {
    const std::vector<std::string> list = words(normalizeVoiceText(text));
    std::optional<std::size_t> end;
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (joinedWakeForms.contains(list[i]))
            end = i;
    }
    // A greeting followed by the name wins over any joined form, even a later one.
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (!greetingWords.contains(list[i]))
            continue;
        for (const std::size_t span : nameSpans) {
            const std::size_t last = i + span;
            if (last >= list.size())
                continue;
            std::string candidate;
            for (std::size_t k = i + 1; k <= last; ++k)
                candidate += list[k];
            std::erase(candidate, '\'');
            if (isName(candidate)) {
                end = last;
                break;
            }
        }
    }
    if (!end)
        return std::nullopt;
    return joined(list, *end + 1);
}

} // namespace pelu::assistant
