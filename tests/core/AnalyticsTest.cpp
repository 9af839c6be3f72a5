/*
 * Drives the analytics facade from configuration to delivery and checks what a local collector
 * really received. Each test follows the same path: settings go into the environment, the
 * configuration file or the stored defaults, `reset()` clears the facade, `start()` reads the
 * settings, and tracked events are then awaited at the collector. The facade, the defaults and the
 * environment are shared by the whole process, so the order of these steps matters and
 * table-driven tests clean up between cases. Several tests track a last, known event as an end
 * marker, which lets them prove that something earlier was not sent.
 */
#include "core/Analytics.h"

#include "AnalyticsFixture.h"

#include <QUuid>

using namespace pelu;
using namespace pelu::core;
using bridge::Agent;
using bridge::Json;
using test::deliveredEvents;
using test::deliveredNames;
using test::pumpUntil;
using Properties = std::map<std::string, std::string>;

namespace {

const std::string tokenKey = Analytics::projectTokenKey;
const std::string hostKey = Analytics::hostKey;

// The string properties of a delivered event, without the client's own marker.
Properties stringProperties(const Json& event) {
    Properties properties;
    for (const auto& [key, value] : event["properties"].items()) {
        if (key == "$process_person_profile") {
            EXPECT_EQ(value, false);
            continue;
        }
        // A value that is no string fails the test but is still stored as its JSON text, so the
        // comparison that follows can show it.
        EXPECT_TRUE(value.is_string()) << key;
        properties[key] = value.is_string() ? value.get<std::string>() : value.dump();
    }
    return properties;
}

using AnalyticsFacade = test::AnalyticsTest;

} // namespace

TEST_F(AnalyticsFacade, ConfigurationComesFromTheEnvironmentBeforeTheFile) {
    // Unset and empty are different cases here: an unset variable lets the file decide, while an
    // empty one hides the file's value and leaves analytics off.
    struct Case {
        const char* label;
        std::optional<std::string> envToken, envHost; // nullopt: the variable is not set
        std::string file;                             // the configuration file; empty: none
        bool started;
        std::vector<std::string> log;
    };
    const std::string goodHost = collector.url();
    const std::string fileWithBoth =
        R"({"PELU_ANALYTICS_TOKEN":"file-token","PELU_ANALYTICS_HOST":")" + goodHost + R"("})";
    const std::string fileWithHost = R"({"PELU_ANALYTICS_HOST":")" + goodHost + R"("})";
    // What to set, and both places it may be set in.
    const std::string configFile = (resources.path() / Analytics::configFileName).string();
    // The token is checked before the host, so with both missing just this message is logged. The
    // host message needs a case that has a token.
    const std::string tokenMissing =
        "analytics off: " + tokenKey + " isn't set in the environment or in " + configFile;
    const std::string hostMissing =
        "analytics off: " + hostKey + " isn't set in the environment or in " + configFile;
    const std::vector<Case> cases = {
        {"token in the environment, host in the file",
         "env-token",
         std::nullopt,
         fileWithHost,
         true,
         {}},
        {"both in the file", std::nullopt, std::nullopt, fileWithBoth, true, {}},
        {"both in the environment, no file", "env-token", goodHost, "", true, {}},
        {"an empty host variable hides the file's host",
         "env-token",
         "",
         fileWithBoth,
         false,
         {hostMissing}},
        {"an empty token variable hides the file's token",
         "",
         std::nullopt,
         fileWithBoth,
         false,
         {tokenMissing}},
        {"no token anywhere: only the token is named",
         std::nullopt,
         goodHost,
         fileWithHost,
         false,
         {tokenMissing}},
        {"nothing configured", std::nullopt, std::nullopt, "", false, {tokenMissing}},
        {"a file with a value that is no string counts as empty",
         std::nullopt,
         std::nullopt,
         R"({"PELU_ANALYTICS_TOKEN":"t","PELU_ANALYTICS_HOST":")" + goodHost + R"(","n":1})",
         false,
         {tokenMissing}},
        {"a file that is no object counts as empty",
         std::nullopt,
         std::nullopt,
         R"(["PELU_ANALYTICS_TOKEN"])",
         false,
         {tokenMissing}},
        {"a damaged file counts as empty",
         std::nullopt,
         std::nullopt,
         R"({"PELU_ANALYTICS_TOKEN":"t",)",
         false,
         {tokenMissing}},
        {"the environment's host wins over the file's",
         std::nullopt,
         "http://collector.example.com",
         fileWithBoth,
         false,
         {"analytics off: " + hostKey + " must be an https address (http only to this machine)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The previous case ended by setting a late token and a good host; left in place, they
        // would configure the cases that expect nothing.
        unsetenv(tokenKey.c_str());
        unsetenv(hostKey.c_str());
        std::filesystem::remove(resources.path() / Analytics::configFileName);
        if (c.envToken) {
            setenv(tokenKey.c_str(), c.envToken->c_str(), 1);
        }
        if (c.envHost) {
            setenv(hostKey.c_str(), c.envHost->c_str(), 1);
        }
        if (!c.file.empty()) {
            resources.write(Analytics::configFileName, c.file);
        }
        // `start()` decides once until the next reset, so each case needs its own. The log capture
        // has to exist before the start, or the line giving the reason would be missed.
        reset();
        test::AnalyticsLog log;
        Analytics::start();
        EXPECT_EQ(Analytics::started(), c.started);
        EXPECT_EQ(Analytics::client() != nullptr, c.started);
        EXPECT_EQ(log.lines(), c.log);
        // Unconfigured analytics takes events without complaint and sends nothing, and a
        // second start changes nothing.
        Analytics::track(UsageEvent::nudgeShown());
        // The configuration is now complete, yet a start that was refused stays refused: the first
        // outcome holds until a reset.
        setenv(tokenKey.c_str(), "late-token", 1);
        setenv(hostKey.c_str(), goodHost.c_str(), 1);
        Analytics::start();
        EXPECT_EQ(Analytics::started(), c.started);
    }
    EXPECT_TRUE(deliveredEvents(collector).empty());
}

// Covers the four outcomes of a lookup: the environment wins, an empty variable hides the file, an
// empty value in the file counts as none, and a key in neither place is none.
TEST_F(AnalyticsFacade, ValueTakesTheEnvironmentThenTheFileAndEmptyIsNone) {
    resources.write(Analytics::configFileName, R"({"A":"from-file","B":"from-file","C":""})");
    setenv("A", "from-env", 1);
    setenv("B", "", 1);
    unsetenv("C");
    unsetenv("D");
    EXPECT_EQ(Analytics::value("A"), "from-env");
    EXPECT_EQ(Analytics::value("B"), std::nullopt);
    EXPECT_EQ(Analytics::value("C"), std::nullopt);
    EXPECT_EQ(Analytics::value("D"), std::nullopt);
    // The environment is read again on each call, so the file's value appears as soon as the
    // variable is gone, with no reset between.
    unsetenv("A");
    EXPECT_EQ(Analytics::value("A"), "from-file");
    // The fixture clears only the analytics variables, so the test removes its own to keep them
    // from leaking into later tests.
    unsetenv("B");
}

TEST_F(AnalyticsFacade, EventsReachTheCollectorWithTheirExactProperties) {
    configure();
    Analytics::start();
    ASSERT_TRUE(Analytics::started());

    SetupSnapshot setup;
    // Deliberately out of order: the event must list "claude,codex", so equal sets of agents give
    // equal text.
    setup.agents = {Agent::codex, Agent::claude};
    setup.character = characterName("cube");
    setup.brain = "on_device";
    // Raw values leave only in coarse form. A response time of 7 becomes the range "5_30s", the
    // window "7d" becomes "weekly", and counts and switches travel as strings. An event without
    // properties must arrive with none beyond the client's marker.
    const std::vector<std::pair<UsageEvent, Properties>> sent = {
        {UsageEvent::appOpened(setup),
         {{"agents", "claude,codex"},
          {"agent_count", "2"},
          {"character", "claude"},
          {"brain", "on_device"},
          {"hey_pelu", "false"},
          {"sound", "false"},
          {"floating", "true"},
          {"auto_allow", "false"},
          {"nudges", "false"},
          {"breaks", "false"},
          {"lunch", "false"},
          {"usage_warnings", "false"},
          {"launch_at_login", "false"}}},
        {UsageEvent::askAnswered(bridge::AskKind::permissionAsk(), bridge::Choice::deny(),
                                 AnswerSource::shortcut, Agent::gemini, 7),
         {{"kind", "permission"},
          {"answer", "deny"},
          {"from", "shortcut"},
          {"agent", "gemini"},
          {"response_time", "5_30s"}}},
        {UsageEvent::settingChanged(SettingName::heyPelu, true),
         {{"setting", "hey_pelu"}, {"on", "true"}}},
        {UsageEvent::usageWarning("7d", 95), {{"window", "weekly"}, {"threshold", "95"}}},
        {UsageEvent::breakReminder(), {}},
    };
    for (const auto& [event, properties] : sent) {
        Analytics::track(event);
    }
    // The break reminder is tracked last, so its arrival means the earlier events have had their
    // turn.
    ASSERT_TRUE(waitForDelivery("break_reminder"));
    const std::vector<Json> events = deliveredEvents(collector);
    // This must be an assertion that stops the test, since the loop below indexes `events` by the
    // length of `sent`.
    ASSERT_EQ(events.size(), sent.size());
    for (std::size_t i = 0; i < sent.size(); ++i) {
        EXPECT_EQ(events[i]["event"], sent[i].first.name());
        EXPECT_EQ(stringProperties(events[i]), sent[i].second) << sent[i].first.name();
    }
    // The token belongs to the batch as a whole, beside the list of events, not to the single
    // events.
    const auto body = bridge::decodeJson(collector.requests().front().body);
    EXPECT_EQ((*body)["api_key"], "phc_test_token");
}

TEST_F(AnalyticsFacade, InstallOrUpdateIsRecordedOncePerVersion) {
    const std::string current = PELU_VERSION;
    struct Case {
        const char* label;
        std::optional<Json> lastVersion, onboarded;
        std::optional<std::pair<std::string, Properties>> event;
    };
    // Without a usable stored version, `onboarded` decides: true means an update, reported as
    // coming from "0.2", while false or absent means an installation. The number 7 is no string,
    // so it takes the same route as nothing stored. A stored version equal to the current one
    // yields no event.
    const std::vector<Case> cases = {
        {"fresh installation", std::nullopt, std::nullopt,
         std::pair<std::string, Properties>{"app_installed", {}}},
        {"fresh installation, not onboarded", std::nullopt, false,
         std::pair<std::string, Properties>{"app_installed", {}}},
        {"update from before versions were kept", std::nullopt, true,
         std::pair<std::string, Properties>{"app_updated", {{"from_version", "0.2"}}}},
        {"update from an older version", "0.0.9", true,
         std::pair<std::string, Properties>{"app_updated", {{"from_version", "0.0.9"}}}},
        {"a stored version that is no string counts as none", 7, std::nullopt,
         std::pair<std::string, Properties>{"app_installed", {}}},
        {"same version again", current, true, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        test::HttpCollector local;
        setenv(tokenKey.c_str(), "t", 1);
        setenv(hostKey.c_str(), local.url().c_str(), 1);
        Defaults& defaults = Defaults::standard();
        // Each case ends with the current version stored. Unless it is removed, the next one would
        // look like "same version again" and report nothing.
        defaults.remove("lastVersion");
        defaults.remove("onboarded");
        if (c.lastVersion) {
            defaults.set("lastVersion", *c.lastVersion);
        }
        if (c.onboarded) {
            defaults.set("onboarded", *c.onboarded);
        }
        reset();
        Analytics::start();
        Analytics::trackInstallOrUpdate();
        EXPECT_EQ(defaults.stringValue("lastVersion"), current);
        Analytics::track(UsageEvent::nudgeShown()); // marks the end of what was sent
        // The size is tested first because `back()` on an empty list is undefined, and the list is
        // empty until the first batch arrives.
        ASSERT_TRUE(pumpUntil([&] {
            return deliveredNames(local).size() >= 1 &&
                   deliveredNames(local).back() == "nudge_shown";
        }));
        const std::vector<Json> events = deliveredEvents(local);
        // The marker always counts as one, so a case with an event expects two and the repeat of
        // the same version expects one.
        if (c.event) {
            ASSERT_EQ(events.size(), 2u);
            EXPECT_EQ(events[0]["event"], c.event->first);
            EXPECT_EQ(stringProperties(events[0]), c.event->second);
        } else {
            EXPECT_EQ(events.size(), 1u);
        }
    }
}

TEST_F(AnalyticsFacade, NothingLeavesWhileSharingIsOff) {
    // Stored before the start, because the client takes its initial opt-out state from this
    // default.
    Defaults::standard().set("shareUsage", false);
    configure();
    Analytics::start();
    ASSERT_TRUE(Analytics::started());
    EXPECT_TRUE(Analytics::client()->optedOut()) << "the client starts opted out";

    Analytics::trackInstallOrUpdate();
    // The version is recorded even though nothing is sent. Otherwise switching sharing on later
    // would report an old installation or update as new.
    EXPECT_EQ(Defaults::standard().stringValue("lastVersion"), PELU_VERSION);
    Analytics::track(UsageEvent::agentConnected(Agent::codex));
    Analytics::captureTrace("$ai_span", {{"$ai_latency", 0.25}});
    Analytics::appLaunchCompleted();
    Analytics::hookServerStarted();
    Analytics::hookServerFailed();
    // Events are dropped, not held back. Anything left pending here would go out once sharing is
    // switched on.
    EXPECT_EQ(Analytics::client()->pendingCount(), 0u);

    // The windows switch sharing on: from then on events go out.
    Analytics::setShareUsage(true);
    EXPECT_EQ(Defaults::standard().boolValue("shareUsage"), true);
    EXPECT_FALSE(Analytics::client()->optedOut());
    Analytics::track(UsageEvent::lunchReminder());
    ASSERT_TRUE(waitForDelivery("lunch_reminder"));

    // Sharing switched off behind the client's back still stops the very next event.
    Defaults::standard().set("shareUsage", false);
    // The default is written directly, without `setShareUsage()`, so these two events are stopped
    // only if the facade consults it at the time of each call.
    Analytics::track(UsageEvent::agentConnected(Agent::codex));
    Analytics::appLaunchCompleted();
    Defaults::standard().set("shareUsage", true);
    Analytics::track(UsageEvent::nudgeShown());
    ASSERT_TRUE(waitForDelivery("nudge_shown"));
    // The exact list proves the absence of the blocked events: they were tracked before the nudge,
    // which has already arrived.
    EXPECT_EQ(deliveredNames(collector),
              (std::vector<std::string>{"lunch_reminder", "nudge_shown"}));
}

TEST_F(AnalyticsFacade, SwitchingSharingOffDropsWhatIsQueued) {
    AnalyticsClient::Options slow = test::quickPacing();
    // With a minute between flushes, the three events are still queued when they are counted; the
    // usual one millisecond could send them first.
    slow.flushInterval = std::chrono::minutes(1);
    // The pacing is handed over by the reset, so it has to precede the start.
    reset(slow);
    configure();
    Analytics::start();
    for (int i = 0; i < 3; ++i) {
        Analytics::track(UsageEvent::nudgeShown());
    }
    EXPECT_EQ(Analytics::client()->pendingCount(), 3u);
    // One call does three things, checked below: it stores the choice, opts the client out and
    // empties its queue.
    Analytics::setShareUsage(false);
    EXPECT_EQ(Defaults::standard().boolValue("shareUsage"), false);
    EXPECT_TRUE(Analytics::client()->optedOut());
    EXPECT_EQ(Analytics::client()->pendingCount(), 0u);
}

// Before the start there is no client to opt out, so the choice survives only in the defaults. The
// later start must pick it up from there.
TEST_F(AnalyticsFacade, SwitchingSharingBeforeStartOnlyStoresIt) {
    Analytics::setShareUsage(false);
    EXPECT_EQ(Defaults::standard().boolValue("shareUsage"), false);
    EXPECT_EQ(Analytics::client(), nullptr);
    configure();
    Analytics::start();
    ASSERT_TRUE(Analytics::started());
    EXPECT_TRUE(Analytics::client()->optedOut());
}

TEST_F(AnalyticsFacade, LifecycleLogRecords) {
    configure();
    Analytics::start();
    Analytics::appLaunchCompleted();
    Analytics::hookServerStarted();
    Analytics::hookServerFailed();
    // Waits for all three records, as they may arrive in more than one batch. The comparison below
    // relies on that count when it indexes `events`.
    ASSERT_TRUE(pumpUntil([&] { return deliveredEvents(collector).size() == 3; }));
    // The order matches the calls above. Both hook server records share the event name
    // "hook_server_start" and differ in level and outcome; the launch record carries no outcome at
    // all.
    const std::vector<Properties> expected = {
        {{"message", "pelu app launch completed"},
         {"level", "info"},
         {"service_name", "pelu-macos"},
         {"event", "app_launch"},
         {"component", "app_lifecycle"}},
        {{"message", "pelu hook server started"},
         {"level", "info"},
         {"service_name", "pelu-macos"},
         {"event", "hook_server_start"},
         {"component", "app_lifecycle"},
         {"outcome", "success"}},
        {{"message", "pelu hook server failed to start"},
         {"level", "warning"},
         {"service_name", "pelu-macos"},
         {"event", "hook_server_start"},
         {"component", "app_lifecycle"},
         {"outcome", "failure"}},
    };
    const std::vector<Json> events = deliveredEvents(collector);
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(events[i]["event"], "$log");
        EXPECT_EQ(stringProperties(events[i]), expected[i]);
    }
}

// Unlike usage events, whose properties are all strings, trace properties must keep their JSON
// types, so they are read directly here and not through `stringProperties()`.
TEST_F(AnalyticsFacade, TraceEventsKeepTheirTypes) {
    configure();
    Analytics::start();
    const Analytics::AITrace trace = Analytics::AITrace::make();
    Analytics::captureTrace("$ai_generation", {{"$ai_trace_id", trace.traceID},
                                               {"$ai_session_id", trace.sessionID},
                                               {"$ai_provider", "anthropic"},
                                               {"$ai_latency", 1.25},
                                               {"$ai_is_error", false},
                                               {"$ai_input_tokens", 1200LL},
                                               {"$ai_http_status", 200LL}});
    ASSERT_TRUE(waitForDelivery("$ai_generation"));
    const Json properties = deliveredEvents(collector).front()["properties"];
    EXPECT_EQ(properties["$ai_trace_id"], trace.traceID);
    // The trace was given no session of its own: `make()` fills in the one that belongs to this
    // launch.
    EXPECT_EQ(properties["$ai_session_id"], Analytics::sessionID());
    EXPECT_EQ(properties["$ai_provider"], "anthropic");
    EXPECT_TRUE(properties["$ai_latency"].is_number_float());
    EXPECT_EQ(properties["$ai_latency"], 1.25);
    EXPECT_TRUE(properties["$ai_is_error"].is_boolean());
    EXPECT_EQ(properties["$ai_is_error"], false);
    // The type is checked apart from the value because JSON numbers compare by value: 1200.0 would
    // equal 1200 and hide a change to floating point.
    EXPECT_TRUE(properties["$ai_input_tokens"].is_number_integer());
    EXPECT_EQ(properties["$ai_input_tokens"], 1200);
    EXPECT_EQ(properties["$ai_http_status"], 200);
}

// Needs neither the fixture nor a start: the identifiers exist independently of any configuration.
TEST(AnalyticsIdentifiers, SessionIsOnePerLaunchAndTracesAreFresh) {
    const std::string session = Analytics::sessionID();
    EXPECT_EQ(session, Analytics::sessionID());
    // Stops the test if the prefix is missing, since the next line cuts off exactly the five
    // characters of "pelu-" and would throw on a shorter string.
    ASSERT_EQ(session.rfind("pelu-", 0), 0u);
    const std::string uuid = session.substr(5);
    // A malformed text parses to the null UUID, so this checks the format as well as the value.
    EXPECT_FALSE(QUuid::fromString(QString::fromStdString(uuid)).isNull()) << session;
    // Upper-casing must change nothing, which means the UUID is already written in capitals.
    EXPECT_EQ(QString::fromStdString(uuid).toUpper().toStdString(), uuid);

    const Analytics::AITrace first = Analytics::AITrace::make();
    const Analytics::AITrace second = Analytics::AITrace::make();
    // Traces share the session, which ties them to one launch, while each gets a trace identifier
    // of its own.
    EXPECT_EQ(first.sessionID, session);
    EXPECT_NE(first.traceID, second.traceID);
    EXPECT_FALSE(QUuid::fromString(QString::fromStdString(first.traceID)).isNull());
}
