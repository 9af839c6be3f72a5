#include "assistant/NameMatch.h"

#include <QList>
#include <QString>
#include <algorithm>
#include <array>
#include <utility>

namespace pelu::assistant::NameMatch {

namespace {

// Characters, not bytes: UTF-8 continuation bytes are not counted.
std::size_t characterCount(const std::string& text) {
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char byte) {
        return (static_cast<unsigned char>(byte) & 0xC0) != 0x80;
    }));
}

bool startsWith(const std::string& text, const std::string& start) {
    return text.compare(0, start.size(), start) == 0;
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The shortest of the collected names, the first one on a tie.
std::optional<std::string> shortest(const std::vector<const std::string*>& collected) {
    if (collected.empty()) {
        return std::nullopt;
    }
    return **std::min_element(collected.begin(), collected.end(),
                              [](const std::string* a, const std::string* b) {
                                  return characterCount(*a) < characterCount(*b);
                              });
}

std::optional<std::string> exact(const std::string& q, const std::vector<std::string>& candidates,
                                 const std::vector<std::string>& slugs) {
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        if (slugs[i] == q) {
            return candidates[i];
        }
    }
    return std::nullopt;
}

std::vector<std::string> slugsOf(const std::vector<std::string>& candidates) {
    std::vector<std::string> slugs;
    slugs.reserve(candidates.size());
    for (const std::string& candidate : candidates) {
        slugs.push_back(slug(candidate));
    }
    return slugs;
}

} // namespace

std::string slug(const std::string& name) {
    // Composed first, so that an accent typed as a separate mark stays with its letter.
    const QList<uint> characters =
        QString::fromStdString(name).normalized(QString::NormalizationForm_C).toLower().toUcs4();
    std::u32string kept;
    for (const uint character : characters) {
        if (QChar::isLetterOrNumber(static_cast<char32_t>(character))) {
            kept.push_back(static_cast<char32_t>(character));
        }
    }
    return QString::fromUcs4(kept.data(), static_cast<qsizetype>(kept.size())).toStdString();
}

std::optional<std::string> bestApp(const std::string& query,
                                   const std::vector<std::string>& candidates) {
    const std::string q = slug(query);
    if (characterCount(q) < 2) {
        return std::nullopt;
    }
    const std::vector<std::string> slugs = slugsOf(candidates);
    if (std::optional<std::string> found = exact(q, candidates, slugs)) {
        return found;
    }
    std::vector<const std::string*> prefixed, containing;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        const std::string& s = slugs[i];
        if (startsWith(s, q) || (characterCount(s) > 3 && startsWith(q, s))) {
            prefixed.push_back(&candidates[i]);
        } else if (contains(s, q)) {
            containing.push_back(&candidates[i]);
        }
    }
    return prefixed.empty() ? shortest(containing) : shortest(prefixed);
}

std::optional<std::string> knownSite(const std::string& name) {
    static const std::array<std::pair<const char*, const char*>, 14> sites = {{
        {"google", "https://www.google.com"},
        {"youtube", "https://www.youtube.com"},
        {"gmail", "https://mail.google.com"},
        {"github", "https://github.com"},
        {"chatgpt", "https://chatgpt.com"},
        {"claude", "https://claude.ai"},
        {"x", "https://x.com"},
        {"twitter", "https://x.com"},
        {"facebook", "https://www.facebook.com"},
        {"netflix", "https://www.netflix.com"},
        {"maps", "https://maps.google.com"},
        {"googlemaps", "https://maps.google.com"},
        {"googlesearch", "https://www.google.com"},
        {"googlecalendar", "https://calendar.google.com"},
    }};
    const std::string s = slug(name);
    for (const auto& [site, address] : sites) {
        if (s == site) {
            return std::string(address);
        }
    }
    return std::nullopt;
}

std::optional<std::string> bestProject(const std::string& query,
                                       const std::vector<std::string>& candidates) {
    const std::string q = slug(query);
    if (q.empty()) {
        return std::nullopt;
    }
    const std::vector<std::string> slugs = slugsOf(candidates);
    if (std::optional<std::string> found = exact(q, candidates, slugs)) {
        return found;
    }
    std::vector<const std::string*> collected;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        // An empty slug is contained in every query: such a folder names nothing.
        if (!slugs[i].empty() && (contains(slugs[i], q) || contains(q, slugs[i]))) {
            collected.push_back(&candidates[i]);
        }
    }
    return shortest(collected);
}

} // namespace pelu::assistant::NameMatch
