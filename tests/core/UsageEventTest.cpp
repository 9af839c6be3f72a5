/*
 * Checks what a usage event reports: a name and a map of text properties, made from the typed
 * arguments of its factory function. A table pairs events with the name and properties they should
 * give, and one loop compares both. Numbers and switches come out as text, times as ranges, and
 * the words of notes, plans and questions stay out. The remaining tests cover equality, which
 * looks at the stored payload and not at the reported properties, and the conversion of enum
 * values to raw text and back.
 */
#include "core/UsageEvent.h"

#include <gtest/gtest.h>

using namespace pelu;
using namespace pelu::core;
using bridge::Agent;
using bridge::AskKind;
using bridge::Choice;
using Properties = std::map<std::string, std::string>;

namespace {

// Only the agents vary between callers. The switches alternate between true and false in the order
// they are set, so mixing up two neighbours changes the reported properties and fails the table.
// snapshotProperties() spells out the same values as text, so change the two together.
SetupSnapshot snapshot(std::set<Agent> agents) {
    SetupSnapshot s;
    s.agents = std::move(agents);
    s.character = "pelu";
    s.brain = "claude";
    s.heyPelu = true;
    s.sound = false;
    s.floating = true;
    s.autoAllow = false;
    s.nudges = true;
    s.breaks = false;
    s.lunch = true;
    s.usageWarnings = false;
    s.launchAtLogin = true;
    return s;
}

// The count is passed in as text and not worked out from the names, so a wrong count in the event
// can't be hidden by the same mistake here. For no agents the list is empty text and the count
// "0"; both keys are still expected.
Properties snapshotProperties(const std::string& agents, const std::string& count) {
    return {{"agents", agents},         {"agent_count", count},  {"character", "pelu"},
            {"brain", "claude"},        {"hey_pelu", "true"},    {"sound", "false"},
            {"floating", "true"},       {"auto_allow", "false"}, {"nudges", "true"},
            {"breaks", "false"},        {"lunch", "true"},       {"usage_warnings", "false"},
            {"launch_at_login", "true"}};
}

// One row of the table below: an event with the name and properties it should report. The label is
// there only for failure messages, where it tells apart rows that share an event name, such as the
// five "ask_answered" ones.
struct Case {
    const char* label;
    UsageEvent event;
    std::string name;
    Properties properties;
};

// One question whose text, "Which?", is used again elsewhere: as the key of the answer in the
// table and as the text that must not show up in the properties. Change it in all three places, or
// the privacy test would search for words that were never put in.
AskKind questions() {
    return AskKind::questionsAsk({bridge::ClaudeQuestion{"Which?", std::nullopt, {}, false}});
}

} // namespace

TEST(UsageEvent, NamesAndPropertiesOfEveryEvent) {
    // Each range includes its lower bound and leaves out its upper one. For answers, 5 s gives
    // "5_30s", 30 s gives "30s_2m", 119.9 s is still in that range and 120 s is "over_2m". For
    // turns, 60 s gives "1_5m", 300 s gives "5_15m", 3599.9 s stays in "15_60m" and 3600 s is
    // "over_1h". Text outside the known names is not passed on: an onboarding page such as
    // "Secret", or "hello" in lower case, is reported as "other", and an unknown character as
    // "pelu". The version in "app_updated" does go out as given.
    const std::vector<Case> cases = {
        {"app opened, two agents sorted by name",
         UsageEvent::appOpened(snapshot({Agent::codex, Agent::claude})), "app_opened",
         snapshotProperties("claude,codex", "2")},
        {"app opened, sorted by name, not by the agents' order",
         UsageEvent::appOpened(snapshot({Agent::gemini, Agent::cursor, Agent::copilot})),
         "app_opened", snapshotProperties("copilot,cursor,gemini", "3")},
        {"app opened, nothing connected", UsageEvent::appOpened(snapshot({})), "app_opened",
         snapshotProperties("", "0")},
        {"app updated", UsageEvent::appUpdated("0.2"), "app_updated", {{"from_version", "0.2"}}},
        {"onboarding step, known page",
         UsageEvent::onboardingStep(1, "AI tools"),
         "onboarding_step",
         {{"step", "1"}, {"step_name", "AI tools"}}},
        {"onboarding step, unknown page",
         UsageEvent::onboardingStep(5, "Secret"),
         "onboarding_step",
         {{"step", "5"}, {"step_name", "other"}}},
        {"onboarding step, names are exact",
         UsageEvent::onboardingStep(0, "hello"),
         "onboarding_step",
         {{"step", "0"}, {"step_name", "other"}}},
        {"agent connected",
         UsageEvent::agentConnected(Agent::gemini),
         "agent_connected",
         {{"agent", "gemini"}}},
        {"agent disconnected",
         UsageEvent::agentDisconnected(Agent::cursor),
         "agent_disconnected",
         {{"agent", "cursor"}}},
        {"ask shown",
         UsageEvent::askShown(AskKind::planAsk("do it"), Agent::codex),
         "ask_shown",
         {{"kind", "plan"}, {"agent", "codex"}}},
        {"ask answered on a card in no time",
         UsageEvent::askAnswered(AskKind::permissionAsk(), Choice::allow(), AnswerSource::card,
                                 Agent::claude, 0),
         "ask_answered",
         {{"kind", "permission"},
          {"answer", "allow"},
          {"from", "card"},
          {"agent", "claude"},
          {"response_time", "under_5s"}}},
        {"ask answered after exactly 5 s",
         UsageEvent::askAnswered(AskKind::permissionAsk(), Choice::allowAlways(),
                                 AnswerSource::shortcut, Agent::copilot, 5),
         "ask_answered",
         {{"kind", "permission"},
          {"answer", "allow_always"},
          {"from", "shortcut"},
          {"agent", "copilot"},
          {"response_time", "5_30s"}}},
        {"ask answered after 30 s",
         UsageEvent::askAnswered(AskKind::permissionAsk(), Choice::deny(), AnswerSource::voice,
                                 Agent::claude, 30),
         "ask_answered",
         {{"kind", "permission"},
          {"answer", "deny"},
          {"from", "voice"},
          {"agent", "claude"},
          {"response_time", "30s_2m"}}},
        {"ask answered after 119.9 s",
         UsageEvent::askAnswered(AskKind::planAsk(""), Choice::denyWithNote("no, because"),
                                 AnswerSource::card, Agent::claude, 119.9),
         "ask_answered",
         {{"kind", "plan"},
          {"answer", "deny_with_note"},
          {"from", "card"},
          {"agent", "claude"},
          {"response_time", "30s_2m"}}},
        {"ask answered after 120 s",
         UsageEvent::askAnswered(questions(), Choice::withAnswers({{"Which?", "That one"}}),
                                 AnswerSource::card, Agent::claude, 120),
         "ask_answered",
         {{"kind", "questions"},
          {"answer", "answers"},
          {"from", "card"},
          {"agent", "claude"},
          {"response_time", "over_2m"}}},
        {"ask left to the terminal",
         UsageEvent::askLeftToTerminal(Agent::codex),
         "ask_left_to_terminal",
         {{"agent", "codex"}}},
        {"turn with no measured duration",
         UsageEvent::turnFinished(Agent::claude, 0),
         "agent_turn_finished",
         {{"agent", "claude"}, {"duration", "under_1m"}}},
        {"turn of exactly 60 s",
         UsageEvent::turnFinished(Agent::claude, 60),
         "agent_turn_finished",
         {{"agent", "claude"}, {"duration", "1_5m"}}},
        {"turn of 300 s",
         UsageEvent::turnFinished(Agent::claude, 300),
         "agent_turn_finished",
         {{"agent", "claude"}, {"duration", "5_15m"}}},
        {"turn of 3599 s",
         UsageEvent::turnFinished(Agent::gemini, 3599.9),
         "agent_turn_finished",
         {{"agent", "gemini"}, {"duration", "15_60m"}}},
        {"turn of 3600 s",
         UsageEvent::turnFinished(Agent::claude, 3600),
         "agent_turn_finished",
         {{"agent", "claude"}, {"duration", "over_1h"}}},
        {"session jumped",
         UsageEvent::sessionJumped(Agent::copilot),
         "session_jumped",
         {{"agent", "copilot"}}},
        {"voice command after the wake phrase",
         UsageEvent::voiceCommand(true),
         "voice_command",
         {{"trigger", "hey_pelu"}}},
        {"voice command holding fn",
         UsageEvent::voiceCommand(false),
         "voice_command",
         {{"trigger", "fn"}}},
        {"on-device brain", UsageEvent::brainAsked(true), "brain_asked", {{"brain", "on_device"}}},
        {"cloud brain", UsageEvent::brainAsked(false), "brain_asked", {{"brain", "claude"}}},
        {"setting changed",
         UsageEvent::settingChanged(SettingName::launchAtLogin, false),
         "setting_changed",
         {{"setting", "launch_at_login"}, {"on", "false"}}},
        {"character changed to the cube",
         UsageEvent::characterChanged("cube"),
         "character_changed",
         {{"character", "claude"}}},
        {"character changed to the orb",
         UsageEvent::characterChanged("orb"),
         "character_changed",
         {{"character", "pelu"}}},
        {"character changed to something unknown",
         UsageEvent::characterChanged(""),
         "character_changed",
         {{"character", "pelu"}}},
        {"weekly usage warning",
         UsageEvent::usageWarning("7d", 95),
         "usage_warning",
         {{"window", "weekly"}, {"threshold", "95"}}},
        {"five-hour usage warning",
         UsageEvent::usageWarning("5h", 80),
         "usage_warning",
         {{"window", "5_hour"}, {"threshold", "80"}}},
        {"app installed", UsageEvent::appInstalled(), "app_installed", {}},
        {"onboarding finished", UsageEvent::onboardingFinished(), "onboarding_finished", {}},
        {"nudge shown", UsageEvent::nudgeShown(), "nudge_shown", {}},
        {"break reminder", UsageEvent::breakReminder(), "break_reminder", {}},
        {"lunch reminder", UsageEvent::lunchReminder(), "lunch_reminder", {}},
    };
    // Expectations here don't stop the test, so one run shows every row that fails, and the label
    // says which one.
    for (const Case& c : cases) {
        EXPECT_EQ(c.event.name(), c.name) << c.label;
        // Compares whole maps, so a property too many fails just as a missing or wrong one does.
        EXPECT_EQ(c.event.properties(), c.properties) << c.label;
    }
}

TEST(UsageEvent, NoTextOfTheUserLeavesInProperties) {
    // Puts user text in both places that can hold it, the question and the note of the answer, so
    // that either one leaking would be seen below.
    const UsageEvent event =
        UsageEvent::askAnswered(questions(), Choice::denyWithNote("rm -rf /home/someone/project"),
                                AnswerSource::voice, Agent::claude, 3);
    for (const auto& [key, value] : event.properties()) {
        // Searches for a piece of the note and not all of it, so a shortened or partly masked path
        // would still be caught.
        EXPECT_EQ(value.find("someone"), std::string::npos) << key;
        EXPECT_EQ(value.find("Which?"), std::string::npos) << key;
    }
}

TEST(UsageEvent, EqualityIncludesThePayload) {
    EXPECT_EQ(UsageEvent::turnFinished(Agent::claude, 61),
              UsageEvent::turnFinished(Agent::claude, 61));
    // 61 s and 62 s fall in the same range and report identical properties, yet the events differ:
    // equality uses the exact seconds.
    EXPECT_NE(UsageEvent::turnFinished(Agent::claude, 61),
              UsageEvent::turnFinished(Agent::claude, 62));
    // The payload is the same agent in both, so the kind of event alone must make them unequal.
    EXPECT_NE(UsageEvent::agentConnected(Agent::codex),
              UsageEvent::agentDisconnected(Agent::codex));
    // The plan's text is not among the reported properties but still counts for equality.
    EXPECT_NE(UsageEvent::askShown(AskKind::planAsk("a"), Agent::claude),
              UsageEvent::askShown(AskKind::planAsk("b"), Agent::claude));
    // Two snapshots built separately are equal when their contents are; the next check changes
    // nothing but the agent.
    EXPECT_EQ(UsageEvent::appOpened(snapshot({Agent::codex})),
              UsageEvent::appOpened(snapshot({Agent::codex})));
    EXPECT_NE(UsageEvent::appOpened(snapshot({Agent::codex})),
              UsageEvent::appOpened(snapshot({Agent::claude})));
}

TEST(UsageEvent, RawValuesRoundTripAndUnknownTextNamesNothing) {
    // These strings are what "setting_changed" reports, so a changed spelling would show up as a
    // different setting in the collected events.
    const std::vector<std::pair<SettingName, std::string>> settings = {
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
    };
    for (const auto& [setting, raw] : settings) {
        EXPECT_EQ(rawValue(setting), raw);
        // The way back also catches two settings sharing one string, since that string can only
        // lead to one of them. Unknown text gives an empty optional, which is unequal to any
        // setting, so it fails the check without being dereferenced.
        EXPECT_EQ(settingNameFromRaw(raw), setting) << raw;
    }
    for (const auto& [source, raw] :
         std::vector<std::pair<AnswerSource, std::string>>{{AnswerSource::card, "card"},
                                                           {AnswerSource::shortcut, "shortcut"},
                                                           {AnswerSource::voice, "voice"}}) {
        EXPECT_EQ(rawValue(source), raw);
        EXPECT_EQ(answerSourceFromRaw(raw), source) << raw;
    }
    // Near misses as well as plain unknowns: a capital letter, the enumerator's own spelling and a
    // trailing space. Matching is exact, with no trimming or change of case.
    for (const char* unknown : {"", "Sound", "heyPelu", "hey_pelu ", "voice_on"}) {
        EXPECT_EQ(settingNameFromRaw(unknown), std::nullopt) << unknown;
    }
    for (const char* unknown : {"", "Card", "hotkey"}) {
        EXPECT_EQ(answerSourceFromRaw(unknown), std::nullopt) << unknown;
    }
}

TEST(UsageEvent, AgentNamesFollowTheSetAndCharacterNamesTheCubeOnly) {
    // The result follows the order of the set, in which gemini comes before cursor, and not the
    // order written here. The "agents" property differs: it is sorted by name, which puts cursor
    // before gemini, as the "app opened" rows show.
    EXPECT_EQ(agentNames({Agent::cursor, Agent::claude, Agent::gemini}),
              (std::vector<std::string>{"claude", "gemini", "cursor"}));
    EXPECT_TRUE(agentNames({}).empty());
    // Only the exact text "cube" gives "claude". Anything else, including empty text and "Cube",
    // falls back to "pelu", so an unknown character never appears under its own name.
    EXPECT_EQ(characterName("cube"), "claude");
    EXPECT_EQ(characterName("orb"), "pelu");
    EXPECT_EQ(characterName(""), "pelu");
    EXPECT_EQ(characterName("Cube"), "pelu");
}
