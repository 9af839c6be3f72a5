#pragma once

#include "core/AnalyticsClient.h"
#include "core/UsageEvent.h"

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

// The app's single door to product analytics. It sets the client up once at launch from the
// deployment's configuration, lets events out only while the user shares usage data (the user
// default "shareUsage", default true, read before every event and log record), records
// installs and updates, and reports a crash of the previous run at the next start. Process-wide
// state, main thread only.
namespace pelu::core::Analytics {

// The two configuration keys, read from the environment first, then from the configuration
// file shipped beside the app.
inline constexpr const char* projectTokenKey = "PELU_ANALYTICS_TOKEN";
inline constexpr const char* hostKey = "PELU_ANALYTICS_HOST";
// A JSON object of strings in the folder the app runs from.
inline constexpr const char* configFileName = "analytics.json";
// The service that the app's log records come from.
inline constexpr const char* serviceName = "pelu-macos";

// The identifiers a brain request carries into its trace events.
struct AITrace {
    std::string sessionID; // always Analytics::sessionID()
    std::string traceID;   // fresh for each brain request

    // A trace for a new brain request.
    static AITrace make();

    bool operator==(const AITrace&) const = default;
};

// A fresh id for one event of a trace ("$ai_span_id"): a random upper-case UUID.
std::string newSpanID();

// "pelu-" and a random upper-case UUID, made once per launch.
const std::string& sessionID();

// The configured value for a key: the environment's, else the configuration file's; an empty
// value counts as none (so an empty variable hides the file's value).
std::optional<std::string> value(const std::string& key);

// Sets the client up when a token and a host are configured, else logs which key is missing and
// leaves analytics off for the whole run. Also reports (or, when sharing is off, discards) the
// crash record of the previous run. Called once at launch.
void start();
bool started();

// Sends one usage event while the user shares usage data; harmless before start.
void track(const UsageEvent& event);

// A typed property of the brain's trace events ("$ai_generation", "$ai_span").
using TraceValue = std::variant<bool, long long, double, std::string>;
using TraceProperties = std::map<std::string, TraceValue>;
// Sends one trace event under the same rule as track.
void captureTrace(const std::string& event, const TraceProperties& properties);

// Stores the running version under "lastVersion" and sends "app_installed" or "app_updated"
// when it is new.
void trackInstallOrUpdate();

// The application-lifecycle log records, sent while the user shares usage data.
void appLaunchCompleted();
void hookServerStarted();
void hookServerFailed();

// The windows' switch: stores "shareUsage", then opts the client in or out once it is set up.
void setShareUsage(bool on);

// For tests: forget the client and the loaded configuration, and take these in place of the
// standard places and pacing from now on.
struct Overrides {
    std::filesystem::path resourceFolder; // where the configuration file is looked for
    std::filesystem::path crashFile;      // where a crash leaves its record
    bool installCrashHandler = true;
    AnalyticsClient::Options client;
};
void resetForTesting(Overrides overrides);
// The client once started, else null.
AnalyticsClient* client();

} // namespace pelu::core::Analytics
