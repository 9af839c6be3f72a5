/*
 * Exercises crash reporting at both ends. One test re-runs this binary as a child that dies by a
 * real signal, then checks that the next start of analytics in the parent delivers the crash and
 * removes the record; the others feed hand-written records to the start-up code or straight to the
 * parser. Parent and child meet only in the crash file, whose path travels in an environment
 * variable. A record has to be on disk before `Analytics::start()`, because that call is what
 * consumes it.
 */
#include "AnalyticsFixture.h"
#include "core/CrashReporter.h"
#include "support/Process.h"

#include <csignal>
#include <cstdlib>

using namespace pelu;
using namespace pelu::core;
using bridge::Json;
using test::deliveredEvents;
using test::deliveredNames;
using test::pumpUntil;

namespace {

using AnalyticsCrash = test::AnalyticsTest;

// The link resolves to the running binary itself, so the child is this same test program whatever
// the working directory is. It exists on Linux only.
std::filesystem::path thisProgram() {
    return std::filesystem::read_symlink("/proc/self/exe");
}

// A record as the handler writes it, with a made-up module map.
std::string record(const std::string& frames, const std::string& maps,
                   const std::string& signal = "11") {
    // `frames` is pasted directly before the "maps" line, so each frame passed in must end with
    // its own newline.
    return "pelu-crash 1\nversion 1.2.3\nsignal " + signal + "\n" + frames + "maps\n" + maps;
}

// One line per kind of mapping the parser must name: a plain path, a bracketed pseudo module, a
// path with a space and a " (deleted)" suffix, and an anonymous range with no name at all.
const std::string sampleMaps =
    "55d0a0000000-55d0a0100000 r-xp 00000000 08:01 1234    /home/alice/apps/pelu\n"
    "7f0000000000-7f0000200000 r-xp 00028000 08:01 99      /usr/lib/x86_64-linux-gnu/libc.so.6\n"
    "7f1000000000-7f1000001000 r-xp 00000000 00:00 0       [vdso]\n"
    "7f2000000000-7f2000100000 r-xp 00000000 08:01 77      /home/alice/my libs/libx.so (deleted)\n"
    "7f3000000000-7f3000100000 rw-p 00000000 00:00 0 \n";

} // namespace

// Not a test of its own: the crashing child that ChildCrashIsReportedAtTheNextStart runs.
TEST(AnalyticsCrashChild, DISABLED_CrashesAfterAnalyticsStarted) {
    // Without both variables the test skips, so running the disabled tests by hand doesn't kill
    // the whole run.
    const char* file = std::getenv("PELU_TEST_CRASH_FILE");
    const char* how = std::getenv("PELU_TEST_CRASH_HOW");
    if (!file || !how) {
        GTEST_SKIP() << "only run as a child process";
    }
    // The child dies without cleaning up: give back the temporary home it was given.
    const std::filesystem::path root = std::filesystem::path(std::getenv("HOME")).parent_path();
    // `rfind` from position 0 matches a prefix only. A child run with some other home directory
    // therefore deletes nothing.
    if (root.filename().string().rfind("pelu-home-", 0) == 0) {
        std::filesystem::remove_all(root);
    }
    Analytics::resetForTesting({{}, file, /*installCrashHandler=*/true, {}});
    Analytics::start();
    // A failed assertion returns before the crash, so the child ends without a signal and the
    // parent's signal check fails.
    ASSERT_TRUE(Analytics::started());
    if (std::string(how) == "abort") {
        std::abort();
    }
    std::raise(SIGSEGV);
}

TEST_F(AnalyticsCrash, ChildCrashIsReportedAtTheNextStart) {
    configure();
    struct Crash {
        std::string how;
        int signal;
        std::string name;
    };
    const std::vector<Crash> crashes = {
        {"segv", SIGSEGV, "SIGSEGV"},
        {"abort", SIGABRT, "SIGABRT"},
    };
    for (const Crash& crash : crashes) {
        const std::string& how = crash.how;
        SCOPED_TRACE(how);
        const test::ProcessResult child = test::offMainThread([&] {
            // The child's test is disabled by name, so the filter alone wouldn't run it; the
            // second flag is needed too.
            return test::runProcess(
                thisProgram(),
                {"--gtest_filter=AnalyticsCrashChild.*", "--gtest_also_run_disabled_tests"}, "",
                {{"PELU_TEST_CRASH_FILE", crashFile().string()},
                 {"PELU_TEST_CRASH_HOW", how},
                 {Analytics::projectTokenKey, "phc_test_token"},
                 {Analytics::hostKey, collector.url()}});
        });
        // Recording a crash must not swallow it: an aborting child still has to die by SIGABRT,
        // not exit normally.
        EXPECT_EQ(child.signal, crash.signal) << "the crash still ends the process\n" << child.out;
        ASSERT_TRUE(std::filesystem::exists(crashFile())) << child.out << child.err;

        // A collector per crash keeps the count below to this crash alone. Its address goes into
        // the environment, which wins over the host in the file from `configure()`; the token
        // still comes from that file.
        test::HttpCollector local;
        setenv(Analytics::hostKey, local.url().c_str(), 1);
        reset();
        Analytics::start();
        ASSERT_TRUE(pumpUntil([&] { return !deliveredEvents(local).empty(); }));
        EXPECT_FALSE(std::filesystem::exists(crashFile())) << "reported once only";

        const std::vector<Json> events = deliveredEvents(local);
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0]["event"], "$exception");
        const Json& properties = events[0]["properties"];
        EXPECT_EQ(properties["signal"], crash.name);
        EXPECT_EQ(properties["app_version"], PELU_VERSION);
        const std::string modules = properties["modules"].get<std::string>();
        EXPECT_NE(modules.find(thisProgram().filename().string()), std::string::npos) << modules;
        EXPECT_NE(modules.find("libc.so"), std::string::npos) << modules;
        EXPECT_EQ(modules.find('/'), std::string::npos) << "file names only: " << modules;
        EXPECT_NE(properties["frame_count"], "0");
    }
}

// The record goes at start, not when sharing is switched on later. The nudge is tracked last as an
// end marker: a crash event queued earlier would show up beside it in the delivered names.
TEST_F(AnalyticsCrash, RecordIsDiscardedUnsentWhileSharingIsOff) {
    resources.write("crash-report", record("frame 55d0a0000010\n", sampleMaps));
    Defaults::standard().set("shareUsage", false);
    configure();
    Analytics::start();
    EXPECT_FALSE(std::filesystem::exists(crashFile()));
    Analytics::setShareUsage(true);
    Analytics::track(UsageEvent::nudgeShown());
    ASSERT_TRUE(waitForDelivery("nudge_shown"));
    EXPECT_EQ(deliveredNames(collector), std::vector<std::string>{"nudge_shown"});
}

// No `configure()` here, so the start stays off for want of a token, yet it must still remove the
// record.
TEST_F(AnalyticsCrash, RecordIsDiscardedWhenAnalyticsIsOff) {
    resources.write("crash-report", record("frame 55d0a0000010\n", sampleMaps));
    Analytics::start();
    EXPECT_FALSE(Analytics::started());
    EXPECT_FALSE(std::filesystem::exists(crashFile()));
}

// A frame is looked up by the byte before it, as a return address points past its call. Frame
// 55d0a0000000 thus becomes 55d09fffffff, just below the first module, and reads "?". Frames
// without a named module keep their place in the list.
TEST(CrashRecord, FramesAreNamedByTheirModuleFileOnly) {
    const auto report = CrashReporter::parseReport(record("frame 55d0a0000010\n"  // pelu
                                                          "frame 7f0000000100\n"  // libc
                                                          "frame 7f1000000800\n"  // vdso
                                                          "frame 7f2000000001\n"  // deleted lib
                                                          "frame 7f3000000010\n"  // anonymous
                                                          "frame 10\n"            // nowhere
                                                          "frame 55d0a0000000\n", // one below
                                                          sampleMaps));
    ASSERT_TRUE(report);
    EXPECT_EQ(report->signal, "SIGSEGV");
    EXPECT_EQ(report->version, "1.2.3");
    EXPECT_EQ(report->modules,
              (std::vector<std::string>{"pelu", "libc.so.6", "[vdso]", "libx.so", "?", "?", "?"}));
}

// The first line and a usable signal number are required, otherwise there is no report. Other
// damage is tolerated: a missing version reads "?", and unreadable frames are dropped. In the
// garbage case only "frame 20" survives, since the 19 hex digits exceed 64 bits, and no valid
// range covers it.
TEST(CrashRecord, DamagedRecordsReadSafely) {
    struct Case {
        const char* label;
        std::string text;
        std::optional<CrashReporter::Report> report;
    };
    const std::vector<Case> cases = {
        {"empty", "", std::nullopt},
        {"another file", "hello\nsignal 11\n", std::nullopt},
        {"no signal", "pelu-crash 1\nversion 1\nframe 10\nmaps\n", std::nullopt},
        {"a signal that is no number", "pelu-crash 1\nsignal x11\n", std::nullopt},
        {"a negative signal", "pelu-crash 1\nsignal -6\n", std::nullopt},
        {"a signal out of range", "pelu-crash 1\nsignal 99999999999999999999\n", std::nullopt},
        {"cut off after the signal", "pelu-crash 1\nsignal 6",
         CrashReporter::Report{"SIGABRT", "?", {}}},
        {"an unknown signal", "pelu-crash 1\nsignal 15\n",
         CrashReporter::Report{"signal 15", "?", {}}},
        {"garbage frames and maps",
         "pelu-crash 1\nsignal 7\nframe zz\nframe \nframe 123456789abcdef0123\nframe 20\nmaps\n"
         "nonsense\n30-10 r-xp 0 0 0 /backwards\n-\n10-30\n \n",
         CrashReporter::Report{"SIGBUS", "?", {"?"}}},
        {"a version with control characters", "pelu-crash 1\nversion 1\t2\x01\nsignal 4\n",
         CrashReporter::Report{"SIGILL", "1?2?", {}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CrashReporter::parseReport(c.text), c.report) << c.label;
    }
    std::string many = "pelu-crash 1\nsignal 8\n";
    for (int i = 0; i < 1000; ++i) {
        many += "frame 10\n";
    }
    // 1000 readable frames go in and 64 come out, so a runaway recursion can't swell the event.
    const auto report = CrashReporter::parseReport(many);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->signal, "SIGFPE");
    EXPECT_EQ(report->modules.size(), 64u) << "the stack summary stays short";
}

// A missing file is an ordinary "no report". An unreadable one is deleted as well, so it isn't met
// again at each start.
TEST(CrashRecord, TakingTheRecordRemovesIt) {
    test::TempDir dir;
    EXPECT_EQ(CrashReporter::takeReport(dir.path() / "none"), std::nullopt);
    const auto file = dir.write("crash", "not a record");
    EXPECT_EQ(CrashReporter::takeReport(file), std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(file));
}
