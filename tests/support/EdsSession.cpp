// clang-format off
// GLib's headers use `signals` as a name, which Qt's define away: they come first.
#include <libecal/libecal.h>
// clang-format on
#include "EdsSession.h"

#include "support/BusConfig.h"
#include "support/ChildProcess.h"
#include "support/Process.h"
#include "support/TempDir.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <regex>
#include <set>

namespace pelu::test::eds {
namespace {

namespace fs = std::filesystem;

// The test main leaves the session bus of a run that names this variable as it is.
constexpr const char* insideVariable = "PELU_TEST_OWN_SESSION_BUS";
constexpr const char* registryProgram = "/usr/libexec/evolution-source-registry";

// A session bus that can start nothing: its only service folder is empty.
std::string busWithoutServices(const TempDir& dir) {
    const fs::path services = dir.mkdir("no-services");
    return dir.write("bus.conf", sessionBusConfig(dir.path(), services)).string();
}

// Gives back the one reference a Ref owns. unique_ptr does not call its deleter for null, so an
// empty Ref is fine.
struct ObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
template <class T> using Ref = std::unique_ptr<T, ObjectUnref>;

// Copies the message and frees the error; null gives "unknown error". The caller's own pointer is
// left dangling, so it must not be used again afterwards.
std::string takeMessage(GError* error) {
    std::string message = error ? error->message : "unknown error";
    g_clear_error(&error);
    return message;
}

// The message is taken only when the expectation fails, since gtest evaluates what is streamed
// only then. Callers still have to check for null, as EXPECT does not end the test.
Ref<ESourceRegistry> registry() {
    GError* error = nullptr;
    Ref<ESourceRegistry> registry(e_source_registry_new_sync(nullptr, &error));
    EXPECT_TRUE(registry) << takeMessage(error);
    return registry;
}

// A connection to the source, or none with a test failure.
Ref<ECalClient> connect(const std::string& uid, Kind kind) {
    // Each connection opens a registry of its own, so the helpers share no state and can be called
    // in any order once the source exists.
    const Ref<ESourceRegistry> sources = registry();
    if (!sources) {
        return nullptr;
    }
    const Ref<ESource> source(e_source_registry_ref_source(sources.get(), uid.c_str()));
    if (!source) {
        ADD_FAILURE() << "no source " << uid;
        return nullptr;
    }
    GError* error = nullptr;
    // No wait for the backend to come online: local sources never report that.
    EClient* client = e_cal_client_connect_sync(
        source.get(),
        kind == Kind::events ? E_CAL_CLIENT_SOURCE_TYPE_EVENTS : E_CAL_CLIENT_SOURCE_TYPE_TASKS,
        static_cast<guint32>(-1), nullptr, &error);
    // The client comes back as the base type EClient with a reference that the returned Ref takes
    // over.
    EXPECT_TRUE(client) << uid << ": " << takeMessage(error);
    return Ref<ECalClient>(client ? E_CAL_CLIENT(client) : nullptr);
}

} // namespace

// Only the presence of the variable counts, not its value; runInSession sets it for the run it
// starts.
bool insideSession() {
    return std::getenv(insideVariable) != nullptr;
}

// The outer half of a test: it starts this same binary under dbus-run-session, limited to the
// current test, and turns the outcome into expectations. GTEST_SKIP returns from this function
// only; the macro's own `return` then leaves the test body.
void runInSession(Services services) {
    for (const char* program : {"dbus-run-session"}) {
        if (findProgram(program).empty()) {
            GTEST_SKIP() << program << " is not installed";
        }
    }
    if (!fs::exists(registryProgram)) {
        GTEST_SKIP() << "Evolution Data Server is not installed";
    }
    // There is a current test only while one is running, so this must be called from a test body.
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string name = std::string(test->test_suite_name()) + "." + test->name();

    // Holds the home folders and the bus configuration, so it has to outlive the run below.
    const TempDir dir;
    std::vector<std::string> args;
    if (services == Services::absent) {
        args.push_back("--config-file=" + busWithoutServices(dir));
    }
    // What follows "--" is the program to run, so the bus option has to come before it. The link
    // is resolved here because in another process /proc/self/exe names that process's program.
    // Colour is off so that the PASSED line can be found as plain text.
    args.insert(args.end(), {"--", fs::read_symlink("/proc/self/exe").string(),
                             "--gtest_filter=" + name, "--gtest_color=no"});
    const fs::path runtime = dir.mkdir("runtime");
    // The runtime folder is expected to be open to its owner alone.
    fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
    const ProcessResult run = runProcess(findProgram("dbus-run-session"), args, {},
                                         {{insideVariable, "1"},
                                          {"HOME", dir.mkdir("home").string()},
                                          {"XDG_CONFIG_HOME", dir.mkdir("config").string()},
                                          {"XDG_DATA_HOME", dir.mkdir("data").string()},
                                          {"XDG_CACHE_HOME", dir.mkdir("cache").string()},
                                          {"XDG_RUNTIME_DIR", runtime.string()},
                                          {"TZ", "Europe/Berlin"}});
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    // An exit code of 0 is not enough: a run whose filter matched nothing, or whose test was
    // skipped, can end with 0 too. It then reports "0 tests", not "1 test."
    EXPECT_NE(run.out.find("[  PASSED  ] 1 test."), std::string::npos)
        << "the run inside the session did not pass this one test\n"
        << run.out << run.err;
}

// Builds the source in memory and hands it over in one commit, so every setting has to be made
// before that. The uid also serves as the display name.
std::string addSource(const std::string& uid, Kind kind, bool enabled, const std::string& backend) {
    const Ref<ESourceRegistry> sources = registry();
    if (!sources) {
        return "no registry";
    }
    GError* error = nullptr;
    const Ref<ESource> source(e_source_new_with_uid(uid.c_str(), nullptr, &error));
    if (!source) {
        return takeMessage(error);
    }
    e_source_set_display_name(source.get(), uid.c_str());
    e_source_set_parent(source.get(), "local-stub");
    e_source_set_enabled(source.get(), enabled);
    // The extension makes the source a calendar or a task list. Both extension types derive from
    // ESourceBackend, which is where the backend's name is set.
    auto* extension = static_cast<ESourceBackend*>(
        e_source_get_extension(source.get(), kind == Kind::events ? E_SOURCE_EXTENSION_CALENDAR
                                                                  : E_SOURCE_EXTENSION_TASK_LIST));
    e_source_backend_set_backend_name(extension, backend.c_str());
    if (!e_source_registry_commit_source_sync(sources.get(), source.get(), nullptr, &error)) {
        return takeMessage(error);
    }
    return {};
}

// Works in three steps: collect the zone names, swap each for libical's identifier while giving
// the store that zone, then parse the text and create the object. The first error ends it, so
// zones may already have been added when the object is refused.
std::string addObject(const std::string& sourceUid, Kind kind, const std::string& ical) {
    const Ref<ECalClient> client = connect(sourceUid, kind);
    if (!client) {
        return "no connection to " + sourceUid;
    }
    GError* error = nullptr;
    // As calendar programs do, the object names the zones by libical's own names for them, and
    // the store is given those zones first.
    std::set<std::string> zoneNames;
    // The name runs up to a colon, a semicolon or the end of the line:
    // "DTSTART;TZID=Europe/Berlin:" yields "Europe/Berlin". The set gives each zone once, however
    // many properties use it.
    static const std::regex zoneName("TZID=([^:;\r\n]+)");
    for (auto match = std::sregex_iterator(ical.begin(), ical.end(), zoneName);
         match != std::sregex_iterator(); ++match) {
        zoneNames.insert((*match)[1].str());
    }
    std::string text = ical;
    for (const std::string& name : zoneNames) {
        // The built-in zone belongs to libical, so it is not released here.
        ICalTimezone* zone = i_cal_timezone_get_builtin_timezone(name.c_str());
        if (!zone) {
            return "no such zone: " + name;
        }
        // The text and the zone added to the store must carry the same identifier, or the object
        // would refer to a zone the store does not know.
        text = std::regex_replace(text, std::regex("TZID=" + name),
                                  std::string("TZID=") + i_cal_timezone_get_tzid(zone));
        if (!e_cal_client_add_timezone_sync(client.get(), zone, nullptr, &error)) {
            return takeMessage(error);
        }
    }
    const Ref<ICalComponent> object(i_cal_component_new_from_string(text.c_str()));
    if (!object) {
        return "not iCalendar: " + ical;
    }
    // The store reports the uid it filed the object under; the string is ours to free.
    gchar* uid = nullptr;
    if (!e_cal_client_create_object_sync(client.get(), object.get(), E_CAL_OPERATION_FLAG_NONE,
                                         &uid, nullptr, &error)) {
        return takeMessage(error);
    }
    g_free(uid);
    return {};
}

// An empty result can mean an empty source or a failure; a failure is also recorded against the
// test.
std::vector<std::string> objectsIn(const std::string& sourceUid, Kind kind) {
    const Ref<ECalClient> client = connect(sourceUid, kind);
    std::vector<std::string> texts;
    GSList* objects = nullptr;
    GError* error = nullptr;
    // Without a client no call was made and `error` is still null, so the message reads "unknown
    // error"; connect has already reported the cause.
    if (!client ||
        !e_cal_client_get_object_list_sync(client.get(), "#t", &objects, nullptr, &error)) {
        ADD_FAILURE() << "objects of " << sourceUid << ": " << takeMessage(error);
        return texts;
    }
    for (GSList* each = objects; each; each = each->next) {
        // This call returns a fresh string, which is why it is freed after copying.
        gchar* text = i_cal_component_as_ical_string(static_cast<ICalComponent*>(each->data));
        texts.emplace_back(text);
        g_free(text);
    }
    // Releases the list together with the reference it holds on each object.
    e_client_util_free_object_slist(objects);
    return texts;
}

} // namespace pelu::test::eds
