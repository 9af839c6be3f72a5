#pragma once

#include "bridge/Calendar.h"
#include "bridge/Time.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace pelu::assistant {

// One exchange with the brain.
struct Turn {
    std::string you;  // what the user said
    std::string pelu; // what Pelu answered
    bool operator==(const Turn&) const = default;
};

// What the brain keeps between questions and launches: facts to remember, the last few
// exchanges, and the day of the last morning brief. Stored whole in ~/.pelu/memory.json.
struct Memory {
    static constexpr size_t maxFacts = 60;
    static constexpr size_t maxTurns = 8;

    std::vector<std::string> facts;          // oldest first, trimmed, never empty
    std::vector<Turn> turns;                 // oldest first
    std::optional<std::string> lastBriefDay; // "yyyy-MM-dd"

    // False, changing nothing, for a blank fact or one already stored (ignoring case).
    bool remember(const std::string& fact);
    // Removes and returns every fact that contains the topic, ignoring case.
    std::vector<std::string> forget(const std::string& topic);
    void addTurn(const std::string& you, const std::string& reply);

    // The file's content, or an empty memory for a missing, unreadable or malformed file.
    static Memory load(const std::filesystem::path& file);
    // Pretty-printed JSON with sorted keys, written privately (0600, in a folder made 0700
    // first) and atomically; failures are swallowed and leave the previous file.
    void save(const std::filesystem::path& file) const;
    std::string encoded() const;

    static std::string dayKey(bridge::TimePoint date, const bridge::Calendar& calendar);
    // Not before 06:00, and at most once per calendar day.
    static bool isBriefDue(bridge::TimePoint now, const bridge::Calendar& calendar,
                           const std::optional<std::string>& lastBriefDay);

    bool operator==(const Memory&) const = default;
};

} // namespace pelu::assistant
