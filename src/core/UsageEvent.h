#pragma once

#include "bridge/Agent.h"
#include "bridge/AskKind.h"
#include "bridge/Choice.h"

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace pelu::core {

// Where the user's answer to an ask came from.
enum class AnswerSource { card, shortcut, voice };

std::string_view rawValue(AnswerSource source);
// Exact, case-sensitive; any other text names no source.
std::optional<AnswerSource> answerSourceFromRaw(std::string_view raw);

// The switch settings whose changes are counted.
enum class SettingName {
    sound,
    heyPelu,
    floating,
    typing,
    launchAtLogin,
    autoAllow,
    nudges,
    breaks,
    lunch,
    usageWarnings,
    morningBrief,
};

std::string_view rawValue(SettingName setting);
// Exact, case-sensitive; any other text names no setting.
std::optional<SettingName> settingNameFromRaw(std::string_view raw);

// The agents' raw names in the set's own order (callers that need another order sort them).
std::vector<std::string> agentNames(const std::set<bridge::Agent>& agents);

// The setup reported once per launch with "app_opened".
struct SetupSnapshot {
    std::set<bridge::Agent> agents; // the connected agents
    std::string character;          // "claude" for the cube avatar, else "pelu"
    std::string brain;              // "on_device" or "claude"
    bool heyPelu = false;
    bool sound = false;
    bool floating = true;
    bool autoAllow = false;
    bool nudges = false;
    bool breaks = false;
    bool lunch = false;
    bool usageWarnings = false;
    bool launchAtLogin = false;

    bool operator==(const SetupSnapshot&) const = default;
};

// One anonymous usage event: what happened, with coarse facts only. Made at the moment of
// sending and handed to Analytics::track.
struct UsageEvent {
    struct AppOpened {
        SetupSnapshot setup;
        bool operator==(const AppOpened&) const = default;
    };
    struct AppUpdated {
        std::string from; // the previous version
        bool operator==(const AppUpdated&) const = default;
    };
    struct OnboardingStep {
        long long index = 0;
        std::string name;
        bool operator==(const OnboardingStep&) const = default;
    };
    struct AgentConnected {
        bridge::Agent agent = bridge::Agent::claude;
        bool operator==(const AgentConnected&) const = default;
    };
    struct AgentDisconnected {
        bridge::Agent agent = bridge::Agent::claude;
        bool operator==(const AgentDisconnected&) const = default;
    };
    struct AskShown {
        bridge::AskKind kind;
        bridge::Agent agent = bridge::Agent::claude;
        bool operator==(const AskShown&) const = default;
    };
    struct AskAnswered {
        bridge::AskKind kind;
        bridge::Choice choice;
        AnswerSource from = AnswerSource::card;
        bridge::Agent agent = bridge::Agent::claude;
        double after = 0; // seconds since the ask arrived
        bool operator==(const AskAnswered&) const = default;
    };
    struct AskLeftToTerminal {
        bridge::Agent agent = bridge::Agent::claude;
        bool operator==(const AskLeftToTerminal&) const = default;
    };
    struct TurnFinished {
        bridge::Agent agent = bridge::Agent::claude;
        double duration = 0; // seconds; 0 when unknown
        bool operator==(const TurnFinished&) const = default;
    };
    struct SessionJumped {
        bridge::Agent agent = bridge::Agent::claude;
        bool operator==(const SessionJumped&) const = default;
    };
    struct VoiceCommand {
        bool wakeWord = false; // true after the wake phrase, false while holding fn
        bool operator==(const VoiceCommand&) const = default;
    };
    struct BrainAsked {
        bool onDevice = false;
        bool operator==(const BrainAsked&) const = default;
    };
    struct SettingChanged {
        SettingName setting = SettingName::sound;
        bool on = false;
        bool operator==(const SettingChanged&) const = default;
    };
    struct CharacterChanged {
        std::string to; // the avatar's stored value
        bool operator==(const CharacterChanged&) const = default;
    };
    struct UsageWarning {
        std::string window; // "5h" or "7d"
        long long threshold = 0;
        bool operator==(const UsageWarning&) const = default;
    };
    struct AppInstalled {
        bool operator==(const AppInstalled&) const = default;
    };
    struct OnboardingFinished {
        bool operator==(const OnboardingFinished&) const = default;
    };
    struct NudgeShown {
        bool operator==(const NudgeShown&) const = default;
    };
    struct BreakReminder {
        bool operator==(const BreakReminder&) const = default;
    };
    struct LunchReminder {
        bool operator==(const LunchReminder&) const = default;
    };

    using Case =
        std::variant<AppOpened, AppUpdated, OnboardingStep, AgentConnected, AgentDisconnected,
                     AskShown, AskAnswered, AskLeftToTerminal, TurnFinished, SessionJumped,
                     VoiceCommand, BrainAsked, SettingChanged, CharacterChanged, UsageWarning,
                     AppInstalled, OnboardingFinished, NudgeShown, BreakReminder, LunchReminder>;

    Case event;

    static UsageEvent appOpened(SetupSnapshot setup) { return {AppOpened{std::move(setup)}}; }
    static UsageEvent appUpdated(std::string from) { return {AppUpdated{std::move(from)}}; }
    static UsageEvent onboardingStep(long long index, std::string name) {
        return {OnboardingStep{index, std::move(name)}};
    }
    static UsageEvent agentConnected(bridge::Agent agent) { return {AgentConnected{agent}}; }
    static UsageEvent agentDisconnected(bridge::Agent agent) { return {AgentDisconnected{agent}}; }
    static UsageEvent askShown(bridge::AskKind kind, bridge::Agent agent) {
        return {AskShown{std::move(kind), agent}};
    }
    static UsageEvent askAnswered(bridge::AskKind kind, bridge::Choice choice, AnswerSource from,
                                  bridge::Agent agent, double after) {
        return {AskAnswered{std::move(kind), std::move(choice), from, agent, after}};
    }
    static UsageEvent askLeftToTerminal(bridge::Agent agent) { return {AskLeftToTerminal{agent}}; }
    static UsageEvent turnFinished(bridge::Agent agent, double duration) {
        return {TurnFinished{agent, duration}};
    }
    static UsageEvent sessionJumped(bridge::Agent agent) { return {SessionJumped{agent}}; }
    static UsageEvent voiceCommand(bool wakeWord) { return {VoiceCommand{wakeWord}}; }
    static UsageEvent brainAsked(bool onDevice) { return {BrainAsked{onDevice}}; }
    static UsageEvent settingChanged(SettingName setting, bool on) {
        return {SettingChanged{setting, on}};
    }
    static UsageEvent characterChanged(std::string to) { return {CharacterChanged{std::move(to)}}; }
    static UsageEvent usageWarning(std::string window, long long threshold) {
        return {UsageWarning{std::move(window), threshold}};
    }
    static UsageEvent appInstalled() { return {AppInstalled{}}; }
    static UsageEvent onboardingFinished() { return {OnboardingFinished{}}; }
    static UsageEvent nudgeShown() { return {NudgeShown{}}; }
    static UsageEvent breakReminder() { return {BreakReminder{}}; }
    static UsageEvent lunchReminder() { return {LunchReminder{}}; }

    // The event's name on the wire ("app_opened", ...).
    std::string name() const;
    // Its properties, every value a string: booleans "true" or "false", integers in decimal,
    // times as buckets. Never a command, path, project name or spoken text.
    std::map<std::string, std::string> properties() const;

    bool operator==(const UsageEvent&) const = default;
};

// The analytics vocabulary's name for an avatar: "claude" for the cube, "pelu" for any other.
std::string characterName(std::string_view avatar);

} // namespace pelu::core
