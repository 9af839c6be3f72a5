#include "assistant/Memory.h"

#include "bridge/Json.h"
#include "bridge/SupportFolder.h"
#include "bridge/Text.h"
#include "platform/Log.h"

#include <QString>

namespace pelu::assistant {

using bridge::Json;

namespace {

constexpr size_t maxFactBytes = Memory::maxFactCharacters * Memory::maxBytesPerCharacter;
constexpr size_t maxTurnBytes = Memory::maxTurnCharacters * Memory::maxBytesPerCharacter;
// The file by construction: every text may double when escaped, plus the JSON around it. It
// stays far below what loading reads, so a saved memory always loads again.
static_assert(2 * (Memory::maxFacts * maxFactBytes + Memory::maxTurns * 2 * maxTurnBytes) +
                  64 * 1024 <
              bridge::SupportFolder::maxFileBytes / 4);

QString folded(const std::string& text) {
    return QString::fromStdString(text).toCaseFolded();
}

// Cleaned text of at most `maxCharacters` characters and `maxCharacters` *
// maxBytesPerCharacter bytes: past that, cut at a code point and ended with "…".
std::string bounded(const std::string& text, size_t maxCharacters, bool oneLine) {
    std::string cleaned = bridge::cleanedText(text, maxCharacters, oneLine);
    const size_t maxBytes = maxCharacters * Memory::maxBytesPerCharacter;
    if (cleaned.size() <= maxBytes) {
        return cleaned;
    }
    const std::string_view ellipsis = "\u2026";
    size_t end = maxBytes - ellipsis.size();
    while (end > 0 && (static_cast<unsigned char>(cleaned[end]) & 0xC0) == 0x80) {
        --end;
    }
    cleaned.resize(end);
    return cleaned + std::string(ellipsis);
}

std::string factText(const std::string& fact) {
    return bounded(fact, Memory::maxFactCharacters, true);
}

std::string turnText(const std::string& text) {
    return bounded(text, Memory::maxTurnCharacters, false);
}

} // namespace

bool Memory::remember(const std::string& fact) {
    const std::string trimmed = factText(fact);
    if (trimmed.empty()) {
        return false;
    }
    const QString key = folded(trimmed);
    for (const std::string& stored : facts) {
        if (folded(stored) == key) {
            return false;
        }
    }
    facts.push_back(trimmed);
    if (facts.size() > maxFacts) {
        facts.erase(facts.begin(), facts.end() - maxFacts);
    }
    return true;
}

std::vector<std::string> Memory::forget(const std::string& topic) {
    std::vector<std::string> removed;
    if (topic.empty()) {
        return removed;
    }
    const QString needle = QString::fromStdString(topic);
    std::erase_if(facts, [&](const std::string& fact) {
        if (QString::fromStdString(fact).contains(needle, Qt::CaseInsensitive)) {
            removed.push_back(fact);
            return true;
        }
        return false;
    });
    return removed;
}

void Memory::addTurn(const std::string& you, const std::string& reply) {
    turns.push_back({turnText(you), turnText(reply)});
    if (turns.size() > maxTurns) {
        turns.erase(turns.begin(), turns.end() - maxTurns);
    }
}

namespace {

// The file's memory, or why it isn't one. Texts are held to the limits as they are read.
pelu::Expected<Memory, std::string> decoded(const std::string& text) {
    std::optional<Json> json = bridge::decodeJson(text);
    if (!json || !json->is_object()) {
        return std::string(json ? "not a JSON object" : text.empty() ? "empty" : "not valid JSON");
    }
    const Json* facts = bridge::member(*json, "facts");
    const Json* turns = bridge::member(*json, "turns");
    if (!facts || !facts->is_array() || !turns || !turns->is_array()) {
        return std::string("no facts or turns");
    }
    Memory memory;
    for (const Json& fact : *facts) {
        if (!fact.is_string()) {
            return std::string("a fact that is no text");
        }
        if (std::string kept = factText(fact.get<std::string>()); !kept.empty()) {
            memory.facts.push_back(std::move(kept));
        }
    }
    if (memory.facts.size() > Memory::maxFacts) {
        memory.facts.erase(memory.facts.begin(), memory.facts.end() - Memory::maxFacts);
    }
    for (const Json& turn : *turns) {
        const std::string* you = bridge::stringMember(turn, "you");
        const std::string* pelu = bridge::stringMember(turn, "pelu");
        if (!you || !pelu) {
            return std::string("a turn without both texts");
        }
        memory.addTurn(*you, *pelu);
    }
    if (const Json* day = bridge::member(*json, "lastBriefDay")) {
        if (!day->is_string()) {
            return std::string("a brief day that is no text");
        }
        memory.lastBriefDay = bridge::cleanedText(day->get<std::string>(), 10, true);
    }
    return memory;
}

} // namespace

Memory Memory::load(const std::filesystem::path& file, bridge::TimePoint now, bool* savable) {
    if (savable) {
        *savable = true;
    }
    const pelu::Expected<std::string, std::error_code> text = bridge::SupportFolder::readFile(file);
    if (!text && text.error() == std::errc::no_such_file_or_directory) {
        return {};
    }
    pelu::Expected<Memory, std::string> memory =
        text ? decoded(*text) : pelu::Expected<Memory, std::string>(text.error().message());
    if (memory) {
        return std::move(memory).value();
    }
    const pelu::Expected<std::filesystem::path, std::error_code> kept =
        bridge::SupportFolder::keepAside(file, now);
    if (kept) {
        qCWarning(platform::logApp(), "memory file %s unreadable (%s): kept as %s, starting empty",
                  file.c_str(), memory.error().c_str(), kept->c_str());
    } else {
        if (savable) {
            *savable = false;
        }
        qCWarning(platform::logApp(),
                  "memory file %s unreadable (%s) and couldn't be kept aside (%s): starting "
                  "empty without saving",
                  file.c_str(), memory.error().c_str(), kept.error().message().c_str());
    }
    return {};
}

std::string Memory::encoded() const {
    Json json = Json::object();
    json["facts"] = facts;
    Json list = Json::array();
    for (const Turn& turn : turns) {
        list.push_back({{"pelu", turn.pelu}, {"you", turn.you}});
    }
    json["turns"] = std::move(list);
    if (lastBriefDay) {
        json["lastBriefDay"] = *lastBriefDay;
    }
    return json.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

void Memory::save(const std::filesystem::path& file) const {
    const std::string data = encoded();
    if (data.size() > bridge::SupportFolder::maxFileBytes) {
        // Only a memory put together past remember and addTurn gets here.
        qCWarning(platform::logApp(), "memory of %zu bytes not saved: %s keeps the last one",
                  data.size(), file.c_str());
        return;
    }
    bridge::SupportFolder::makePrivateFolder(file.parent_path());
    bridge::SupportFolder::writePrivately(data, file);
}

std::string Memory::dayKey(bridge::TimePoint date, const bridge::Calendar& calendar) {
    return calendar.day(date).toString(QStringLiteral("yyyy-MM-dd")).toStdString();
}

bool Memory::isBriefDue(bridge::TimePoint now, const bridge::Calendar& calendar,
                        const std::optional<std::string>& lastBriefDay) {
    if (calendar.local(now).time().hour() < 6) {
        return false;
    }
    return lastBriefDay != dayKey(now, calendar);
}

} // namespace pelu::assistant
