// Voice commands, the status report, usage warnings and the 20-second tick.
#include "AnalyticsFixture.h"
#include "PeluTestSupport.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace pelu;
using namespace pelu::core;
using namespace pelu::bridge;
using assistant::VoiceCommand;
using test::pumpUntil;

namespace {

const ToolCall bash{"Bash", "make", {}, {}, "make"};
const ToolCall edit{"Edit", "a.c", {}, "/w/a.c", {}};

HookEnvelope envelope(const std::string& id, Agent agent, const std::string& cwd, HookEvent event) {
    return {{id, agent}, cwd, std::move(event)};
}

// The model with events counted by a local collector, an idle time and random picks of the
// test's choosing, and a fixed calendar.
class PeluRoutines : public test::AnalyticsTest, public test::PeluFixture {
protected:
    void SetUp() override {
        test::AnalyticsTest::SetUp();
        configure();
        Analytics::start();
        PeluServices services;
        services.synthesizer = synthesizer;
        services.now = [this] { return clock; };
        services.idleSeconds = [this] { return idle; };
        services.randomIndex = [this](size_t count) { return pick % count; };
        services.calendar = [] { return Calendar{QTimeZone("Europe/Berlin"), QLocale("en_US")}; };
        model = std::make_unique<Pelu>(std::move(services));
    }

    // Queues a permission ask whose hook end the test keeps, on the hand-driven clock.
    void queueAsk(const std::string& session, const std::string& tool,
                  const std::string& input = R"({"command":"make"})") {
        int fds[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
        hookEnds.push_back(fds[1]);
        const std::string body =
            R"({"session_id":")" + session +
            R"(","hook_event_name":"PermissionRequest","cwd":"/w/app","tool_name":")" + tool +
            R"(","tool_input":)" + input + "}";
        model->receiveAsk(HookEnvelope::parse(body, Agent::claude).value(),
                          PermissionReply::adopt(fds[0], Agent::claude));
    }

    void TearDown() override {
        model.reset();
        for (int fd : hookEnds) {
            ::close(fd);
        }
        test::AnalyticsTest::TearDown();
    }

    TimePoint berlin(int y, int m, int d, int h, int min, int s = 0) {
        return *Calendar{QTimeZone("Europe/Berlin"), QLocale("en_US")}.at(QDate(y, m, d), h, min) +
               std::chrono::seconds(s);
    }

    // The names of the delivered events, once `count` of them are `name`.
    std::vector<std::string> eventNames(const std::string& name, long count) {
        std::vector<std::string> names;
        pumpUntil([&] {
            names = test::deliveredNames(collector);
            return std::count(names.begin(), names.end(), name) >= count;
        });
        pumpUntil([] { return false; }, std::chrono::milliseconds(50));
        return test::deliveredNames(collector);
    }

    double idle = 0;
    size_t pick = 0;
    std::vector<int> hookEnds;
};

} // namespace

TEST_F(PeluRoutines, VoiceCommands) {
    struct Case {
        const char* name;
        bool sound;
        bool queueAnAsk;
        double askAge;
        VoiceCommand command;
        bool wakeWord;
        std::vector<std::string> spoken;
        bool answered;
    };
    const Case cases[] = {
        {"status with sound off",
         false,
         false,
         0,
         VoiceCommand::status,
         true,
         {"No AI sessions right now."},
         false},
        {"allow after the wake phrase",
         false,
         true,
         5,
         VoiceCommand::allow,
         true,
         {"To approve, hold fn and say allow, or click Yes."},
         false},
        {"allow while holding fn", true, true, 5, VoiceCommand::allow, false, {"Allowed."}, true},
        {"allow too soon", true, true, 0.3, VoiceCommand::allow, false, {}, false},
        {"deny after the wake phrase", true, true, 5, VoiceCommand::deny, true, {"Denied."}, true},
        {"deny with sound off", false, true, 5, VoiceCommand::deny, true, {}, true},
        {"nothing waiting",
         true,
         false,
         0,
         VoiceCommand::deny,
         false,
         {"Nothing is waiting for you."},
         false},
        {"nothing waiting, sound off", false, false, 0, VoiceCommand::allow, false, {}, false},
    };
    model->setFnReady(true);
    for (const Case& c : cases) {
        model->setVoiceOn(c.sound);
        model->setAsks({});
        if (c.queueAnAsk) {
            model->setVoiceOn(false);
            queueAsk("s", "Bash");
            model->setVoiceOn(c.sound);
        }
        const size_t before = sink->segments().size();
        advance(c.askAge);
        model->handleVoiceCommand(c.command, c.wakeWord);
        std::vector<std::string> said = spoken();
        said.erase(said.begin(), said.begin() + static_cast<long>(before));
        EXPECT_EQ(said, c.spoken) << c.name;
        EXPECT_EQ(model->asks().empty(), c.answered || !c.queueAnAsk) << c.name;
    }
    auto names = eventNames("voice_command", 8);
    EXPECT_EQ(std::count(names.begin(), names.end(), "voice_command"), 8);
}

TEST_F(PeluRoutines, AllowAfterTheWakePhraseTeachesAWayThatWorksHere) {
    const struct {
        bool fnReady;
        std::string spoken;
    } cases[] = {
        {true, "To approve, hold fn and say allow, or click Yes."},
        {false, "To approve, press Ctrl+Alt+Super+Y, or click Yes."},
    };
    queueAsk("s", "Bash");
    advance(5);
    for (const auto& c : cases) {
        model->setFnReady(c.fnReady);
        model->handleVoiceCommand(VoiceCommand::allow, true);
        EXPECT_EQ(spoken().back(), c.spoken) << "fn ready: " << c.fnReady;
        EXPECT_EQ(model->asks().size(), 1u);
    }
}

TEST_F(PeluRoutines, QuestionInFrontIsNotAnsweredByVoice) {
    queueAsk("s", "AskUserQuestion", R"({"questions":[{"question":"Which?"}]})");
    advance(5);
    const size_t before = spoken().size();
    model->handleVoiceCommand(VoiceCommand::deny, false);
    EXPECT_EQ(spoken().size(), before);
    EXPECT_EQ(announced(), "Claude asked a question. Pick an answer on my card.");
    EXPECT_EQ(model->asks().size(), 1u);
}

TEST_F(PeluRoutines, StatusReport) {
    SessionBoard board;
    board.apply(envelope("a", Agent::claude, "/w/app", {HookEvent::PermissionRequested{bash}}),
                clock);
    board.apply(envelope("b", Agent::codex, "/w/api", {HookEvent::PromptSubmitted{}}), clock);
    model->setBoard(board);
    EXPECT_EQ(model->statusReport(),
              "Claude in app needs your OK to use Bash. Codex in api is thinking.");

    SessionBoard claudeOnly;
    claudeOnly.apply(envelope("a", Agent::claude, "/w/app", {HookEvent::AttentionNeeded{"?"}}),
                     clock);
    claudeOnly.apply(envelope("b", Agent::claude, "/w/web", {HookEvent::ToolFinished{edit}}),
                     clock - std::chrono::seconds(1));
    model->setBoard(claudeOnly);
    EXPECT_EQ(model->statusReport(), "app is waiting for you. web is working, last on Edit.");

    SessionBoard codex;
    codex.apply(envelope("c", Agent::codex, "/w/api", {HookEvent::SessionStarted{}}), clock);
    model->setBoard(codex);
    EXPECT_EQ(model->statusReport(), "Codex in api is ready.");

    SessionBoard five;
    for (int i = 0; i < 5; ++i) {
        five.apply(envelope(std::to_string(i), Agent::claude, "/w/p" + std::to_string(i),
                            {HookEvent::TurnFinished{}}),
                   clock + std::chrono::seconds(i));
    }
    model->setBoard(five);
    EXPECT_EQ(model->statusReport(), "p4 is done. p3 is done. p2 is done. p1 is done.");
}

TEST_F(PeluRoutines, UsageWarnings) {
    UsageReading both;
    both.fiveHour = UsageReading::Window{96, timeFromSeconds(1'800'003'600)};
    both.weekly = UsageReading::Window{81.5, timeFromSeconds(1'800'000'000 + 3 * 86400)};

    model->checkUsage(both);
    EXPECT_FALSE(model->announcement()) << "warnings are off";
    EXPECT_TRUE(model->usageMeter().announced.empty());

    model->setUsageWarningsOn(true);
    model->checkUsage(both);
    ASSERT_TRUE(model->announcement());
    const std::string text = announced();
    EXPECT_EQ(text.find("You've used 96% of Claude's 5-hour limit."), 0u) << text;
    EXPECT_NE(
        text.find(" Maybe wrap up the big tasks. You've used 81% of your weekly Claude limit."),
        std::string::npos)
        << text;
    EXPECT_EQ(model->announcement()->bubble.mood, OrbMood::alert);
    EXPECT_EQ(spoken(), std::vector<std::string>{text});

    const auto id = model->announcement()->id;
    model->checkUsage(both);
    EXPECT_EQ(model->announcement()->id, id) << "nothing new to warn about";

    std::vector<bridge::Json> warnings;
    eventNames("usage_warning", 2);
    for (const bridge::Json& event : test::deliveredEvents(collector)) {
        if (event["event"] == "usage_warning") {
            warnings.push_back(event["properties"]);
        }
    }
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_EQ(warnings[0]["window"], "5_hour");
    EXPECT_EQ(warnings[0]["threshold"], "95");
    EXPECT_EQ(warnings[1]["window"], "weekly");
    EXPECT_EQ(warnings[1]["threshold"], "80");
}

TEST_F(PeluRoutines, NudgesInAttentionOrder) {
    model->setVoiceOn(true);
    SessionBoard board;
    board.apply(envelope("a", Agent::claude, "/w/api", {HookEvent::PermissionRequested{bash}}),
                clock);
    board.apply(envelope("b", Agent::claude, "/w/web", {HookEvent::AttentionNeeded{"?"}}),
                clock + std::chrono::seconds(1));
    model->setBoard(board);
    advance(130);
    model->tick(clock);
    EXPECT_EQ(spoken(), (std::vector<std::string>{
                            "web has been waiting for you for 2 minutes.",
                            "api has been waiting 2 minutes for your OK to use Bash."}));
    EXPECT_EQ(announced(), "api has been waiting 2 minutes for your OK to use Bash.");
    model->setNudgesOn(false);
    advance(600);
    model->tick(clock);
    EXPECT_EQ(spoken().size(), 2u);
    auto names = eventNames("nudge_shown", 2);
    EXPECT_EQ(std::count(names.begin(), names.end(), "nudge_shown"), 2);
}

TEST_F(PeluRoutines, BreakAfterTheWorkStretchUnlessAsksWait) {
    model->setNudgesOn(false);
    model->setBreakMinutes(60);
    clock = berlin(2026, 12, 17, 9, 0, 20);
    idle = 2;
    model->tick(clock); // the streak starts at 09:00:18
    EXPECT_EQ(model->breakTimer().workingSince, berlin(2026, 12, 17, 9, 0, 18));
    idle = 0;
    clock = berlin(2026, 12, 17, 10, 0, 17);
    model->tick(clock);
    EXPECT_FALSE(model->announcement());
    pick = 2;
    clock = berlin(2026, 12, 17, 10, 0, 18);
    model->tick(clock);
    EXPECT_EQ(announced(), Pelu::breakLines()[2]);
    EXPECT_EQ(model->announcement()->bubble.mood, OrbMood::happy);

    // Due while an ask waits: dropped, and the next streak has begun all the same.
    queueAsk("s", "Bash");
    const auto id = model->announcement()->id;
    clock += std::chrono::hours(1);
    model->tick(clock);
    EXPECT_EQ(model->announcement()->id, id);
    EXPECT_EQ(model->breakTimer().workingSince, clock);

    // Away for five minutes clears the streak.
    idle = 300;
    model->tick(clock + std::chrono::seconds(20));
    EXPECT_EQ(model->breakTimer().workingSince, std::nullopt);
    auto names = eventNames("break_reminder", 1);
    EXPECT_EQ(std::count(names.begin(), names.end(), "break_reminder"), 1);
}

TEST_F(PeluRoutines, LunchOncePerDayAndHeldBackByAsks) {
    model->setBreaksOn(false);
    model->setNudgesOn(false);
    model->tick(berlin(2026, 12, 17, 11, 44, 50));
    EXPECT_FALSE(model->announcement());

    queueAsk("s", "Bash");
    model->tick(berlin(2026, 12, 17, 11, 45, 10));
    EXPECT_EQ(model->announcement(), std::nullopt) << "an ask is waiting";
    model->setAsks({});
    pick = 1;
    model->tick(berlin(2026, 12, 17, 12, 30));
    EXPECT_EQ(announced(), Pelu::lunchLines()[1]);
    EXPECT_EQ(Defaults::standard().stringValue("lunchLastDay"), "2026-12-17");
    const auto id = model->announcement()->id;
    model->tick(berlin(2026, 12, 17, 12, 50));
    EXPECT_EQ(model->announcement()->id, id);

    // A restart on the same day remembers; the next day fires again, but not after two hours.
    Pelu restarted;
    EXPECT_FALSE(restarted.lunch().shouldFire(
        berlin(2026, 12, 17, 12, 55), Calendar{QTimeZone("Europe/Berlin"), QLocale("en_US")}));
    model->tick(berlin(2026, 12, 18, 13, 46));
    EXPECT_EQ(model->announcement()->id, id);
    auto names = eventNames("lunch_reminder", 1);
    EXPECT_EQ(std::count(names.begin(), names.end(), "lunch_reminder"), 1);
}
