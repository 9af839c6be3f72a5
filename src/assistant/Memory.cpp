#include "Memory.h"

#include "bridge/Json.h"
#include "bridge/SupportFolder.h"
#include "bridge/Text.h"

#include <QString>

namespace pelu::assistant {

using bridge::Json;

namespace {
QString folded(const std::string& text) {
    return QString::fromStdString(text).toCaseFolded();
}
} // namespace

bool Memory::remember(const std::string& fact) {
    const std::string trimmed(bridge::trimWhitespaceAndNewlines(fact));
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
    turns.push_back({you, reply});
    if (turns.size() > maxTurns) {
        turns.erase(turns.begin(), turns.end() - maxTurns);
    }
}

Memory Memory::load(const std::filesystem::path& file) {
    const pelu::Expected<std::string, std::error_code> text = bridge::SupportFolder::readFile(file);
    if (!text) {
        return {};
    }
    std::optional<Json> json = bridge::decodeJson(*text);
    if (!json || !json->is_object()) {
        return {};
    }
    const Json* facts = bridge::member(*json, "facts");
    const Json* turns = bridge::member(*json, "turns");
    if (!facts || !facts->is_array() || !turns || !turns->is_array()) {
        return {};
    }
    Memory memory;
    for (const Json& fact : *facts) {
        if (!fact.is_string()) {
            return {};
        }
        memory.facts.push_back(fact.get<std::string>());
    }
    for (const Json& turn : *turns) {
        const std::string* you = bridge::stringMember(turn, "you");
        const std::string* pelu = bridge::stringMember(turn, "pelu");
        if (!you || !pelu) {
            return {};
        }
        memory.turns.push_back({*you, *pelu});
    }
    if (const Json* day = bridge::member(*json, "lastBriefDay")) {
        if (!day->is_string()) {
            return {};
        }
        memory.lastBriefDay = day->get<std::string>();
    }
    return memory;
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
    bridge::SupportFolder::makePrivateFolder(file.parent_path());
    bridge::SupportFolder::writePrivately(encoded(), file);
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
