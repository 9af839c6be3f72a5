/*
 * Turns a usage event into the name and the string properties it is reported under. The event is a
 * variant, and name and properties each visit it with one handler per case, so a new case needs a
 * handler in both. The helpers before them map enums to fixed words, through tables or switches,
 * and put times into coarse ranges, so exact durations don't appear in the properties. The two
 * tables are also searched the other way, from word to enum.
 */
#include "core/UsageEvent.h"

#include <algorithm>
#include <array>
#include <utility>

namespace pelu::core {

using bridge::Agent;

namespace {

// Joins several lambdas into one object with an overloaded call operator, so std::visit picks the
// handler by the event's type. A case without a handler fails to compile.
template <class... Cases> struct Overloaded : Cases... { using Cases::operator()...; };
// Lets Overloaded deduce its Cases from the lambdas, whose types can't be written out.
template <class... Cases> Overloaded(Cases...) -> Overloaded<Cases...>;

// Searched in both directions by rawOf and valueOf, where the first match wins, so a value or a
// word should stand in one row.
constexpr std::array<std::pair<AnswerSource, std::string_view>, 3> answerSources{{
    {AnswerSource::card, "card"},
    {AnswerSource::shortcut, "shortcut"},
    {AnswerSource::voice, "voice"},
}};

// The size is written out: a row added without raising it doesn't compile, while a size too large
// leaves blank rows that the searches also visit.
constexpr std::array<std::pair<SettingName, std::string_view>, 11> settingNames{{
    {SettingName::sound, "sound"},
    {SettingName::heyPelu, "hey_pelu"},
    {SettingName::floating, "floating"},
    {SettingName::typing, "typing"},
    {SettingName::launchAtLogin, "launch_at_login"},
    {SettingName::autoAllow, "auto_allow"},
    {SettingName::nudges, "nudges"},
    {SettingName::breaks, "breaks"},
    {SettingName::lunch, "lunch"},
    {SettingName::usageWarnings, "usage_warnings"},
    {SettingName::morningBrief, "morning_brief"},
}};

template <class Value, std::size_t N>
std::string_view rawOf(const std::array<std::pair<Value, std::string_view>, N>& table,
                       Value value) {
    for (const auto& [candidate, raw] : table) {
        if (candidate == value) {
            return raw;
        }
    }
    // A value without a row gets the first row's word, "card" or "sound" in these tables, so each
    // enum value needs its own row.
    return table.front().second;
}

template <class Value, std::size_t N>
std::optional<Value> valueOf(const std::array<std::pair<Value, std::string_view>, N>& table,
                             std::string_view raw) {
    for (const auto& [value, candidate] : table) {
        if (candidate == raw) {
            return value;
        }
    }
    // An unknown word gives no value, unlike rawOf, which falls back to a row.
    return std::nullopt;
}

std::string text(bool value) {
    return value ? "true" : "false";
}

std::string agentValue(Agent agent) {
    return std::string(bridge::rawValue(agent));
}

std::string kindValue(const bridge::AskKind& kind) {
    switch (kind.kind) {
    case bridge::AskKind::Kind::questions:
        return "questions";
    case bridge::AskKind::Kind::plan:
        return "plan";
    // Leaves the switch for the shared return, which also serves a value outside the listed cases.
    case bridge::AskKind::Kind::permission:
        break;
    }
    return "permission";
}

// Reports the sort of answer and nothing of its content: a denial with a note is just
// "deny_with_note", and replies to questions are just "answers".
std::string answerValue(const bridge::Choice& choice) {
    switch (choice.kind) {
    case bridge::Choice::Kind::allow:
        return "allow";
    case bridge::Choice::Kind::allowAlways:
        return "allow_always";
    case bridge::Choice::Kind::deny:
        return "deny";
    case bridge::Choice::Kind::denyWithNote:
        return "deny_with_note";
    case bridge::Choice::Kind::answers:
        break;
    }
    return "answers";
}

// Lower bounds are inclusive, upper bounds exclusive.
std::string responseTimeBucket(double seconds) {
    // Tested from the shortest range up, so each test needs its upper bound alone: 4.9 gives
    // "under_5s", 5 gives "5_30s" and 120 gives "over_2m".
    if (seconds < 5) {
        return "under_5s";
    }
    if (seconds < 30) {
        return "5_30s";
    }
    if (seconds < 120) {
        return "30s_2m";
    }
    return "over_2m";
}

// Works like responseTimeBucket on a longer scale: 60 seconds gives "1_5m", 3599 gives "15_60m"
// and 3600 gives "over_1h".
std::string durationBucket(double seconds) {
    if (seconds < 60) {
        return "under_1m";
    }
    if (seconds < 300) {
        return "1_5m";
    }
    if (seconds < 900) {
        return "5_15m";
    }
    if (seconds < 3600) {
        return "15_60m";
    }
    return "over_1h";
}

// A name passes through if it exactly equals one of these pages, case included. Other text is
// reported as "other", so a page renamed elsewhere has to be renamed here too.
std::string stepName(const std::string& name) {
    static constexpr std::array<std::string_view, 5> pages{"Hello", "AI tools", "Voice", "Brain",
                                                           "Try it"};
    return std::find(pages.begin(), pages.end(), name) != pages.end() ? name : "other";
}

} // namespace

std::string_view rawValue(AnswerSource source) {
    return rawOf(answerSources, source);
}

std::optional<AnswerSource> answerSourceFromRaw(std::string_view raw) {
    return valueOf(answerSources, raw);
}

std::string_view rawValue(SettingName setting) {
    return rawOf(settingNames, setting);
}

std::optional<SettingName> settingNameFromRaw(std::string_view raw) {
    return valueOf(settingNames, raw);
}

// The names come in the set's order, which is by enum value and not alphabetical.
std::vector<std::string> agentNames(const std::set<Agent>& agents) {
    std::vector<std::string> names;
    names.reserve(agents.size());
    for (Agent agent : agents) {
        names.push_back(agentValue(agent));
    }
    return names;
}

// Anything but "cube", an empty or unknown name included, counts as "pelu".
std::string characterName(std::string_view avatar) {
    return avatar == "cube" ? "claude" : "pelu";
}

std::string UsageEvent::name() const {
    // The handlers all return const char*, since std::visit needs one common return type; the
    // result is then converted to a string.
    return std::visit(Overloaded{
                          [](const AppOpened&) { return "app_opened"; },
                          [](const AppUpdated&) { return "app_updated"; },
                          [](const OnboardingStep&) { return "onboarding_step"; },
                          [](const AgentConnected&) { return "agent_connected"; },
                          [](const AgentDisconnected&) { return "agent_disconnected"; },
                          [](const AskShown&) { return "ask_shown"; },
                          [](const AskAnswered&) { return "ask_answered"; },
                          [](const AskLeftToTerminal&) { return "ask_left_to_terminal"; },
                          [](const TurnFinished&) { return "agent_turn_finished"; },
                          [](const SessionJumped&) { return "session_jumped"; },
                          [](const VoiceCommand&) { return "voice_command"; },
                          [](const BrainAsked&) { return "brain_asked"; },
                          [](const SettingChanged&) { return "setting_changed"; },
                          [](const CharacterChanged&) { return "character_changed"; },
                          [](const UsageWarning&) { return "usage_warning"; },
                          [](const AppInstalled&) { return "app_installed"; },
                          [](const OnboardingFinished&) { return "onboarding_finished"; },
                          [](const NudgeShown&) { return "nudge_shown"; },
                          [](const BreakReminder&) { return "break_reminder"; },
                          [](const LunchReminder&) { return "lunch_reminder"; },
                      },
                      event);
}

std::map<std::string, std::string> UsageEvent::properties() const {
    using Properties = std::map<std::string, std::string>;
    // Each handler spells out its return type, because a braced list alone has no type to deduce.
    return std::visit(
        Overloaded{
            [](const AppOpened& e) -> Properties {
                const SetupSnapshot& s = e.setup;
                std::vector<std::string> names = agentNames(s.agents);
                // Sorted by name, so the same agents give the same text even if the enum is
                // reordered.
                std::sort(names.begin(), names.end());
                std::string agents;
                for (const std::string& name : names) {
                    agents += agents.empty() ? name : "," + name;
                }
                // With no agents, "agents" is an empty string and the count is "0". The character
                // goes in as the snapshot holds it, while CharacterChanged maps its value through
                // characterName.
                return {{"agents", agents},
                        {"agent_count", std::to_string(names.size())},
                        {"character", s.character},
                        {"brain", s.brain},
                        {"hey_pelu", text(s.heyPelu)},
                        {"sound", text(s.sound)},
                        {"floating", text(s.floating)},
                        {"auto_allow", text(s.autoAllow)},
                        {"nudges", text(s.nudges)},
                        {"breaks", text(s.breaks)},
                        {"lunch", text(s.lunch)},
                        {"usage_warnings", text(s.usageWarnings)},
                        {"launch_at_login", text(s.launchAtLogin)}};
            },
            [](const AppUpdated& e) -> Properties {
                return {{"from_version", e.from}};
            },
            [](const OnboardingStep& e) -> Properties {
                // The index is sent unchanged, so steps whose names become "other" can still be
                // told apart by number.
                return {{"step", std::to_string(e.index)}, {"step_name", stepName(e.name)}};
            },
            [](const AgentConnected& e) -> Properties {
                return {{"agent", agentValue(e.agent)}};
            },
            [](const AgentDisconnected& e) -> Properties {
                return {{"agent", agentValue(e.agent)}};
            },
            [](const AskShown& e) -> Properties {
                return {{"kind", kindValue(e.kind)}, {"agent", agentValue(e.agent)}};
            },
            [](const AskAnswered& e) -> Properties {
                // The time is sent as its range: an allow by voice after 12 seconds gives "allow",
                // "voice" and "5_30s".
                return {{"kind", kindValue(e.kind)},
                        {"answer", answerValue(e.choice)},
                        {"from", std::string(rawValue(e.from))},
                        {"agent", agentValue(e.agent)},
                        {"response_time", responseTimeBucket(e.after)}};
            },
            [](const AskLeftToTerminal& e) -> Properties {
                return {{"agent", agentValue(e.agent)}};
            },
            [](const TurnFinished& e) -> Properties {
                return {{"agent", agentValue(e.agent)}, {"duration", durationBucket(e.duration)}};
            },
            [](const SessionJumped& e) -> Properties {
                return {{"agent", agentValue(e.agent)}};
            },
            [](const VoiceCommand& e) -> Properties {
                return {{"trigger", e.wakeWord ? "hey_pelu" : "fn"}};
            },
            [](const BrainAsked& e) -> Properties {
                return {{"brain", e.onDevice ? "on_device" : "claude"}};
            },
            [](const SettingChanged& e) -> Properties {
                return {{"setting", std::string(rawValue(e.setting))}, {"on", text(e.on)}};
            },
            [](const CharacterChanged& e) -> Properties {
                return {{"character", characterName(e.to)}};
            },
            [](const UsageWarning& e) -> Properties {
                // A window other than "7d" is reported as "5_hour", which fits the two ids
                // checkUsage sends, "5h" and "7d". A weekly warning at 97 percent ends up as
                // "weekly" and "95".
                return {{"window", e.window == "7d" ? "weekly" : "5_hour"},
                        {"threshold", std::to_string(e.threshold)}};
            },
            [](const AppInstalled&) -> Properties { return {}; },
            [](const OnboardingFinished&) -> Properties { return {}; },
            [](const NudgeShown&) -> Properties { return {}; },
            [](const BreakReminder&) -> Properties { return {}; },
            [](const LunchReminder&) -> Properties { return {}; },
        },
        event);
}

} // namespace pelu::core
