// The listener as the app makes it, PocketSphinx and the PulseAudio microphone included, hearing
// recordings played on a private audio server's speaker through its monitor.
#include "assistant/Listener.h"
#include "support/AudioServer.h"
#include "support/EventLoop.h"
#include "support/TempDir.h"
#include "support/WavFile.h"

#include <gtest/gtest.h>

namespace {

using pelu::assistant::Listener;
using pelu::assistant::VoiceCommand;
using pelu::test::AudioServer;
using pelu::test::ChildProcess;
using pelu::test::pumpUntil;
using pelu::test::TempDir;
using pelu::test::voiceRecording;
using namespace std::chrono_literals;

class ListenerCaptureTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (const std::string failure = server.start(); !failure.empty())
            GTEST_SKIP() << failure;
        for (const auto& [name, value] : server.clientEnv())
            setenv(name.c_str(), value.c_str(), 1);
        listener = std::make_unique<Listener>();
        listener->onListening = [this](bool on) { events.push_back(on ? "listening" : "done"); };
        listener->onCommand = [this](VoiceCommand command, bool wake) {
            events.push_back(std::string(command == VoiceCommand::deny    ? "deny"
                                         : command == VoiceCommand::allow ? "allow"
                                                                          : "status") +
                             (wake ? " after the wake phrase" : " pushed"));
        };
        listener->onUnclear = [this](const std::string& text) {
            events.push_back("unclear " + text);
        };
        listener->onProblem = [this](const std::string& text) {
            events.push_back("problem " + text);
        };
        std::optional<bool> granted;
        listener->speechAuthorization([&](bool ok) { granted = ok; });
        ASSERT_TRUE(pumpUntil([&] { return granted.has_value(); }, 30s));
        if (!*granted)
            GTEST_SKIP() << "listening cannot work here: " << events.back();
    }

    void TearDown() override {
        listener.reset();
        for (const auto& [name, value] : server.clientEnv())
            unsetenv(name.c_str());
    }

    bool has(const std::string& event) const {
        return std::find(events.begin(), events.end(), event) != events.end();
    }

    TempDir folder;
    AudioServer server{folder.path()};
    std::unique_ptr<Listener> listener;
    std::vector<std::string> events;
};

TEST_F(ListenerCaptureTest, OnlyTheSentenceWithTheWakePhraseIsACommand) {
    listener->wakeWordOn = true;
    listener->startRecognition(false);
    // "I think we should deny that request", then "hey pelu, deny".
    server.play(voiceRecording("no-wake-phrase.wav"))
        ->waitForOutput([](auto&) { return false; }, 20s);
    const auto player = server.play(voiceRecording("hey-pelu-deny.wav"));
    ASSERT_TRUE(pumpUntil([&] { return has("deny after the wake phrase"); }, 20s))
        << "heard: " << listener->transcript;
    EXPECT_EQ(events,
              (std::vector<std::string>{"listening", "done", "deny after the wake phrase"}));
}

TEST_F(ListenerCaptureTest, PushToTalkKeepsTheWordsBeforeAPause) {
    listener->beginPushToTalk();
    ASSERT_TRUE(pumpUntil([&] { return listener->pushing; }, 20s));
    const auto player = server.play(voiceRecording("question-with-pause.wav"));
    ASSERT_TRUE(
        pumpUntil([&] { return listener->transcript.find("window") != std::string::npos; }, 20s))
        << "heard: " << listener->transcript;
    // fn released, as the application does it.
    listener->pushing = false;
    listener->endPushToTalk(listener->transcript);
    const auto unclear = [&] {
        return std::find_if(events.begin(), events.end(), [](const std::string& event) {
            return event.rfind("unclear", 0) == 0;
        });
    };
    ASSERT_TRUE(pumpUntil([&] { return unclear() != events.end(); }, 5s));
    EXPECT_EQ(unclear()->rfind("unclear what time is it", 0), 0u) << *unclear();
    EXPECT_NE(unclear()->find("window"), std::string::npos) << *unclear();
}

} // namespace
