// The on-device answer path of the model against a fake model server on 127.0.0.1: what is
// shown, spoken, remembered and counted.
#include "AnalyticsFixture.h"
#include "PeluTestSupport.h"
#include "assistant/LocalBrain.h"

#include <gtest/gtest.h>

using namespace pelu;
using namespace pelu::core;
using bridge::Json;
using bridge::OrbMood;
using test::HttpCollector;
using test::pumpUntil;
namespace LocalBrain = assistant::LocalBrain;

namespace {

std::string says(const std::string& text, const std::string& finishReason = "stop") {
    return Json{{"choices",
                 Json::array({Json{{"finish_reason", finishReason},
                                   {"index", 0},
                                   {"message", Json{{"content", text}, {"role", "assistant"}}}}})}}
        .dump();
}

std::string calls(const std::string& name, const Json& arguments) {
    const Json call{{"function", Json{{"arguments", arguments.dump()}, {"name", name}}},
                    {"id", "call_1"},
                    {"type", "function"}};
    return Json{
        {"choices", Json::array({Json{{"finish_reason", "tool_calls"},
                                      {"index", 0},
                                      {"message", Json{{"content", ""},
                                                       {"role", "assistant"},
                                                       {"tool_calls", Json::array({call})}}}}})}}
        .dump();
}

class PeluLocalBrain : public test::AnalyticsTest, public test::PeluFixture {
protected:
    void SetUp() override {
        test::AnalyticsTest::SetUp();
        configure();
        Analytics::start();
        LocalBrain::setTimeouts({.request = std::chrono::milliseconds(5000)});
        LocalBrain::setServer({brain.url() + "/v1", "llama3.2"});
        model->setMemory({});
        model->setBrainMode(core::BrainMode::local);
    }
    // Back to the usual server, out of the way of later tests' servers on reused ports.
    void TearDown() override {
        LocalBrain::setTimeouts({});
        LocalBrain::setServer(test::noLocalServer);
        test::AnalyticsTest::TearDown();
    }

    // Asks, and waits for the answer.
    void ask(const std::string& question, const std::string& greeting = {},
             std::optional<std::set<std::string>> tools = std::nullopt) {
        model->startThinking(question, greeting, std::move(tools));
        ASSERT_TRUE(pumpUntil([&] { return !model->thinking(); }));
    }

    // The "$ai_" properties of the delivered "$ai_generation" events, once `count` arrived.
    std::vector<Json> generations(size_t count) {
        std::vector<Json> found;
        pumpUntil(
            [&] {
                found.clear();
                for (const Json& event : test::deliveredEvents(collector)) {
                    if (event["event"] == "$ai_generation") {
                        Json properties = Json::object();
                        for (const auto& [key, value] : event["properties"].items()) {
                            if (key.rfind("$ai_", 0) == 0) {
                                properties[key] = value;
                            }
                        }
                        found.push_back(properties);
                    }
                }
                return found.size() >= count;
            },
            std::chrono::seconds(count ? 10 : 0));
        pumpUntil([] { return false; }, std::chrono::milliseconds(50));
        return found;
    }

    Json sentBody(size_t index) const {
        return bridge::decodeJson(brain.requests().at(index).body).value_or(Json());
    }

    OrbMood mood() const { return model->announcement()->bubble.mood; }

    HttpCollector brain;
};

} // namespace

TEST_F(PeluLocalBrain, AnAnswerIsShownSpokenAndRemembered) {
    model->setVoiceOn(false);
    assistant::Memory memory;
    for (int i = 1; i <= 6; ++i) {
        memory.addTurn("q" + std::to_string(i), "a" + std::to_string(i));
    }
    model->setMemory(memory);
    brain.replyWith({{.body = says("  Green tea, always.\n")}});

    model->startThinking("what should I drink", "", std::nullopt);
    EXPECT_TRUE(model->thinking());
    EXPECT_EQ(announced(), "Thinking about \u201Cwhat should I drink\u201D\u2026");
    EXPECT_EQ(mood(), OrbMood::busy);
    ASSERT_TRUE(pumpUntil([&] { return !model->thinking(); }));

    EXPECT_EQ(announced(), "Green tea, always.");
    EXPECT_EQ(mood(), OrbMood::happy);
    EXPECT_EQ(spoken(), std::vector<std::string>{"Green tea, always."})
        << "an answer is spoken with the sound off too";
    ASSERT_FALSE(model->memory().turns.empty());
    EXPECT_EQ(model->memory().turns.back(),
              (assistant::Turn{"what should I drink", "Green tea, always."}));

    ASSERT_EQ(brain.requests().size(), 1u);
    const Json body = sentBody(0);
    EXPECT_EQ(body["messages"],
              LocalBrain::questionMessages("what should I drink", model->brainContext(),
                                           memory.turns));
    EXPECT_NE(body["messages"][0]["content"].get<std::string>().find(
                  "Recent conversation:\nUser: q3\nPelu: a3\nUser: q4"),
              std::string::npos)
        << "the last four turns";
    EXPECT_FALSE(body.contains("tools")) << "the gate found no action in the question";

    const std::vector<Json> events = generations(1);
    ASSERT_EQ(events.size(), 1u);
    const Json& event = events[0];
    EXPECT_EQ(event.size(), 6u) << event.dump();
    EXPECT_EQ(event["$ai_session_id"], Analytics::sessionID());
    EXPECT_EQ(event["$ai_trace_id"].get<std::string>().size(), 36u);
    EXPECT_EQ(event["$ai_span_id"].get<std::string>().size(), 36u);
    EXPECT_NE(event["$ai_span_id"], event["$ai_trace_id"]);
    EXPECT_EQ(event["$ai_provider"], "openai-compatible");
    EXPECT_TRUE(event["$ai_latency"].is_number());
    EXPECT_EQ(event["$ai_is_error"], false);
}

TEST_F(PeluLocalBrain, AGreetingAndAToolSetComeThrough) {
    brain.replyWith({{.body = says("Your day is clear.")}});
    model->startThinking("brief me", "Good morning!", std::set<std::string>{"get_agenda"});
    EXPECT_EQ(announced(), "Good morning!");
    ASSERT_TRUE(pumpUntil([&] { return !model->thinking(); }));
    const Json tools = sentBody(0)["tools"];
    ASSERT_EQ(tools.size(), 1u);
    EXPECT_EQ(tools[0]["function"]["name"], "get_agenda");
}

TEST_F(PeluLocalBrain, FailuresAreShownNotSpokenAndRefusalsSpoken) {
    struct Case {
        const char* what;
        HttpCollector::Reply reply;
        std::string shown;
        OrbMood mood;
        bool spoken;
        bool isError;
    };
    const std::vector<Case> cases = {
        {"white space",
         {.body = says(" \n ")},
         "I didn't come up with anything.",
         OrbMood::alert,
         false,
         true},
        {"a refusal",
         {.body = says("", "content_filter")},
         "I can't help with that one.",
         OrbMood::idle,
         true,
         true},
        {"a server error",
         {.status = 500, .body = R"({"error":"it broke"})"},
         "My on-device brain had a problem: it broke",
         OrbMood::alert,
         false,
         true},
    };
    size_t answered = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const size_t spokenBefore = spoken().size();
        brain.replyWith({c.reply});
        ask("hello there");
        ++answered;
        EXPECT_EQ(announced(), c.shown);
        EXPECT_EQ(mood(), c.mood);
        const std::vector<std::string> said = spoken();
        EXPECT_EQ(said.size(), spokenBefore + (c.spoken ? 1 : 0));
        if (c.spoken) {
            EXPECT_EQ(said.back(), c.shown);
        }
        EXPECT_TRUE(model->memory().turns.empty()) << "only answers are remembered";
        const std::vector<Json> events = generations(answered);
        ASSERT_EQ(events.size(), answered);
        EXPECT_EQ(events.back()["$ai_is_error"], c.isError);
    }
}

TEST_F(PeluLocalBrain, ToolsRunThroughTheModel) {
    brain.replyWith({{.body = calls("remember", Json{{"fact", "I like green tea"}})},
                     {.body = says("I'll remember that.")}});
    ask("remember that I like green tea");
    EXPECT_EQ(model->memory().facts, std::vector<std::string>{"I like green tea"});
    EXPECT_EQ(announced(), "I'll remember that.");
    ASSERT_EQ(brain.requests().size(), 2u);
    const Json result = sentBody(1)["messages"].back();
    EXPECT_EQ(result["role"], "tool");
    EXPECT_EQ(result["tool_call_id"], "call_1");
    EXPECT_FALSE(result["content"].get<std::string>().empty());
}

TEST_F(PeluLocalBrain, NoEventWithoutSharing) {
    Defaults::standard().set("shareUsage", false);
    brain.replyWith({{.body = says("Hi!")}});
    ask("hello there");
    EXPECT_EQ(announced(), "Hi!");
    EXPECT_TRUE(generations(0).empty());
}

TEST_F(PeluLocalBrain, AQuestionReachesTheServerOnceItIsReady) {
    brain.alwaysReply("GET", "/v1/models",
                      {.body = R"({"data":[{"id":"llama3.2:latest","owned_by":"library"}]})"});
    bool probed = false;
    LocalBrain::probe([&] { probed = true; });
    ASSERT_TRUE(pumpUntil([&] { return probed; }));
    model->refreshLocalBrain();
    ASSERT_TRUE(model->brainReady());

    brain.replyWith({{.body = calls("remember", Json{{"fact", "I like green tea"}})},
                     {.body = says("Noted.")}});
    model->think("remember that I like green tea");
    ASSERT_TRUE(pumpUntil([&] { return !model->thinking() && announced() == "Noted."; }));
    EXPECT_EQ(model->memory().facts, std::vector<std::string>{"I like green tea"});
    EXPECT_EQ(spoken(), std::vector<std::string>{"Noted."});
}

// Someone starts the model server, then asks: the question is the first anyone asks of it, and it
// is answered, not turned away with what was known from before the server ran.
TEST_F(PeluLocalBrain, AServerStartedSinceTheLastLookAnswersTheFirstQuestion) {
    model->refreshLocalBrain();
    ASSERT_FALSE(model->brainReady()) << "the server was never asked";
    brain.alwaysReply("GET", "/v1/models",
                      {.body = R"({"data":[{"id":"llama3.2:latest","owned_by":"library"}]})"});
    brain.replyWith({{.body = says("Hello there.")}});
    model->think("hello");
    ASSERT_TRUE(pumpUntil([&] { return announced() == "Hello there."; })) << announced();
    EXPECT_EQ(spoken(), std::vector<std::string>{"Hello there."});
}

TEST_F(PeluLocalBrain, ASummaryIsCountedLikeAQuestion) {
    brain.replyWith({{.body = says("shop: the tests pass now.")}});
    model->setLocalBrainReady(true);
    model->summarizeSession("shop", "All green.", Analytics::AITrace::make());
    ASSERT_TRUE(pumpUntil([&] { return announced() == "shop: the tests pass now."; }));
    const std::vector<Json> events = generations(1);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]["$ai_is_error"], false);
    EXPECT_EQ(events[0]["$ai_provider"], "openai-compatible");
}
