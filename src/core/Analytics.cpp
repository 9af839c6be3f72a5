/*
 * Reports usage events, traces, log records and the previous run's crash through a single
 * AnalyticsClient. `start` has to run first: it looks up the project token and host, and only when
 * both are usable does it create the client. Until then the sending functions quietly drop what
 * they are given. They also check the sharing setting at every call, so switching it off takes
 * effect at once. Configuration, client and test overrides live in one shared State.
 */
#include "core/Analytics.h"

#include "bridge/SupportFolder.h"
#include "core/CrashReporter.h"
#include "core/Defaults.h"
#include "core/Settings.h"
#include "platform/Log.h"

#include <QCoreApplication>
#include <QThread>
#include <QUuid>
#include <cstdlib>

namespace pelu::core::Analytics {

using bridge::Json;

namespace {

constexpr std::size_t maxConfigSize = 1024 * 1024;

// No lock guards these fields. `value`, which may fill `config`, asserts that it runs on the main
// thread.
struct State {
    std::optional<std::map<std::string, std::string>> config; // read on first use
    AnalyticsClient* client = nullptr; // lives as long as the process once made
    bool started = false;
    bool startRan = false; // start runs once; analytics that stayed off stays off
    // Set by `resetForTesting`; replaces the configuration folder, the crash file and the client's
    // options.
    std::optional<Overrides> overrides;
};

// Never deleted, so it stays usable while other static objects are destroyed at exit.
State& state() {
    static State* instance = new State;
    return *instance;
}

// Before the application object exists there is no thread to compare with, so any caller passes.
bool onMainThread() {
    const QCoreApplication* app = QCoreApplication::instance();
    return !app || QThread::currentThread() == app->thread();
}

std::filesystem::path resourceFolder() {
    if (state().overrides) {
        return state().overrides->resourceFolder;
    }
    std::error_code error;
    // The link leads to the running binary, whatever the working directory. On failure the path is
    // empty, which `readConfig` takes as no configuration.
    const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : executable.parent_path();
}

std::filesystem::path crashFile() {
    return state().overrides ? state().overrides->crashFile
                             : bridge::SupportFolder::file("crash-report");
}

// The configuration file as a map of strings; empty when it is missing, unreadable, not JSON,
// or not an object whose every value is a string.
std::map<std::string, std::string> readConfig(const std::filesystem::path& folder) {
    // Joining an empty folder with the file name would give a relative path, read from the working
    // directory.
    if (folder.empty()) {
        return {};
    }
    const pelu::Expected<std::string, std::error_code> text =
        bridge::SupportFolder::readFile(folder / configFileName, maxConfigSize);
    if (!text) {
        return {};
    }
    const std::optional<Json> decoded = bridge::decodeJson(*text);
    if (!decoded || !decoded->is_object()) {
        return {};
    }
    std::map<std::string, std::string> config;
    for (const auto& [key, entry] : decoded->items()) {
        if (!entry.is_string()) {
            // Entries already collected are discarded too: {"a": "x", "b": 1} gives an empty map,
            // not just "a".
            return {};
        }
        config[key] = entry.get<std::string>();
    }
    return config;
}

const std::map<std::string, std::string>& config() {
    State& s = state();
    // An empty result is cached as well, so a file added or changed later is not noticed during
    // this run.
    if (!s.config) {
        s.config = readConfig(resourceFolder());
    }
    return *s.config;
}

bool sharing() {
    return Settings::get(Settings::shareUsage);
}

std::string runningVersion() {
    const std::string version = PELU_VERSION;
    return version.empty() ? "?" : version;
}

void logRecord(const char* message, AnalyticsClient::LogLevel level,
               const std::map<std::string, std::string>& attributes) {
    if (sharing() && state().client) {
        state().client->logRecord(message, level, attributes);
    }
}

// A module is listed as often as it occurs: "a", "b", "a" gives "a,b,a" and a frame count of "3".
Json crashProperties(const CrashReporter::Report& report) {
    std::string modules;
    for (const std::string& module : report.modules) {
        modules += modules.empty() ? module : "," + module;
    }
    return {{"signal", report.signal},
            {"app_version", report.version},
            {"frame_count", std::to_string(report.modules.size())},
            {"modules", modules}};
}

std::string upperUUID() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
}

} // namespace

// Traces of one run share the session ID, while the second ID is new for each trace.
AITrace AITrace::make() {
    return {Analytics::sessionID(), upperUUID()};
}

std::string newSpanID() {
    return upperUUID();
}

// Made on first use and then fixed until the process ends; the next run gets another.
const std::string& sessionID() {
    static const std::string id = "pelu-" + upperUUID();
    return id;
}

std::optional<std::string> value(const std::string& key) {
    Q_ASSERT(onMainThread());
    std::string found;
    // The environment wins over the file even when the variable is empty: the file's entry is then
    // not consulted and the result is nullopt.
    if (const char* variable = std::getenv(key.c_str())) {
        found = variable;
    } else if (const auto it = config().find(key); it != config().end()) {
        found = it->second;
    }
    return found.empty() ? std::nullopt : std::optional(found);
}

void start() {
    State& s = state();
    if (s.startRan) {
        return;
    }
    // Set before the early returns below, so a start that fails for lack of a token or host is not
    // tried again.
    s.startRan = true;
    // A crash record of the previous run goes out once at most; it is gone either way.
    const std::optional<CrashReporter::Report> crash = CrashReporter::takeReport(crashFile());

    const auto unset = [](const char* key) {
        const std::string file = (resourceFolder() / configFileName).string();
        qCInfo(platform::logAnalytics(), "analytics off: %s isn't set in the environment or in %s",
               key, file.c_str());
    };
    const std::optional<std::string> token = value(projectTokenKey);
    if (!token) {
        unset(projectTokenKey);
        return;
    }
    const std::optional<std::string> host = value(hostKey);
    if (!host) {
        unset(hostKey);
        return;
    }
    if (!AnalyticsClient::batchEndpoint(*host)) {
        qCWarning(platform::logAnalytics(),
                  "analytics off: %s must be an https address (http only to this machine)",
                  hostKey);
        return;
    }

    AnalyticsClient::Configuration configuration;
    configuration.token = *token;
    configuration.host = *host;
    configuration.serviceName = serviceName;
    // The client is created even when the user does not share, only opted out, so that
    // `setShareUsage` can opt in later without a restart.
    configuration.optedOut = !sharing();
    s.client = new AnalyticsClient(std::move(configuration),
                                   s.overrides ? s.overrides->client : AnalyticsClient::Options{});
    s.started = true;

    if (!s.overrides || s.overrides->installCrashHandler) {
        // Under test overrides the real support folder is left alone.
        if (!s.overrides) {
            bridge::SupportFolder::securePermissions();
        }
        // Comes after `takeReport` above, which deals with the previous run's record in the same
        // file.
        CrashReporter::install(crashFile(), runningVersion());
    }
    // With sharing off the report is dropped for good, since it has already been taken from the
    // file.
    if (crash && sharing()) {
        s.client->capture("$exception", crashProperties(*crash));
    }
}

bool started() {
    return state().started;
}

void track(const UsageEvent& event) {
    if (sharing() && state().client) {
        state().client->capture(event.name(), Json(event.properties()));
    }
}

void captureTrace(const std::string& event, const TraceProperties& properties) {
    if (!sharing() || !state().client) {
        return;
    }
    Json values = Json::object();
    for (const auto& property : properties) {
        Json& slot = values[property.first];
        // Each alternative of the variant is assigned with its own type, so a number is not turned
        // into a string.
        std::visit([&slot](const auto& v) { slot = v; }, property.second);
    }
    state().client->capture(event, values);
}

// Call it after `start`: the version is stored in any case, so an event dropped for want of a
// client is not made up for at the next launch.
void trackInstallOrUpdate() {
    Defaults& defaults = Defaults::standard();
    const std::string current = runningVersion();
    // Read before the line below overwrites it. With "0.3" stored and "0.4" running, an update
    // from "0.3" is reported; equal versions report nothing.
    const std::optional<std::string> previous = Settings::get(Settings::lastVersion, defaults);
    Settings::set(Settings::lastVersion, current, defaults);
    if (!previous) {
        // No stored version but finished onboarding means the app was used before, so this counts
        // as an update rather than an installation.
        track(Settings::get(Settings::onboarded, defaults) ? UsageEvent::appUpdated("0.2")
                                                           : UsageEvent::appInstalled());
    } else if (*previous != current) {
        track(UsageEvent::appUpdated(*previous));
    }
}

void appLaunchCompleted() {
    logRecord("pelu app launch completed", AnalyticsClient::LogLevel::info,
              {{"event", "app_launch"}, {"component", "app_lifecycle"}});
}

void hookServerStarted() {
    logRecord(
        "pelu hook server started", AnalyticsClient::LogLevel::info,
        {{"event", "hook_server_start"}, {"component", "app_lifecycle"}, {"outcome", "success"}});
}

void hookServerFailed() {
    logRecord(
        "pelu hook server failed to start", AnalyticsClient::LogLevel::warning,
        {{"event", "hook_server_start"}, {"component", "app_lifecycle"}, {"outcome", "failure"}});
}

// Before `start` has made a client only the setting is stored, and `start` reads it for the
// client's initial state.
void setShareUsage(bool on) {
    Settings::set(Settings::shareUsage, on);
    if (AnalyticsClient* c = state().client; c && state().started) {
        on ? c->optIn() : c->optOut();
    }
}

// Pointers obtained from `client()` dangle after this. Clearing `startRan` and `config` lets the
// next `start` run in full and read from the new folder.
void resetForTesting(Overrides overrides) {
    State& s = state();
    delete s.client;
    s.client = nullptr;
    s.started = false;
    s.startRan = false;
    s.config.reset();
    s.overrides = std::move(overrides);
}

// Null until `start` has succeeded. The caller does not own it.
AnalyticsClient* client() {
    return state().client;
}

} // namespace pelu::core::Analytics
