// The listener as the app makes it, PocketSphinx and the PulseAudio microphone included, hearing
// recordings played on a private audio server's speaker through its monitor.
#include "ListenerTestSupport.h"
#include "support/AudioServer.h"
#include "support/EventLoop.h"
#include "support/TempDir.h"
#include "support/WavFile.h"

#include <gtest/gtest.h>

namespace {

using pelu::assistant::Listener;
using pelu::test::AudioServer;
using pelu::test::ChildProcess;
using pelu::test::ListenerReports;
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
        reports.transcripts = false;
        reports.attach(*listener);
        std::optional<bool> granted;
        listener->speechAuthorization([&](bool ok) { granted = ok; });
        ASSERT_TRUE(pumpUntil([&] { return granted.has_value(); }, 30s));
        if (!*granted)
            GTEST_SKIP() << "listening cannot work here: " << reports.lines.back();
    }

    void TearDown() override {
        listener.reset();
        for (const auto& [name, value] : server.clientEnv())
            unsetenv(name.c_str());
    }

    TempDir folder;
    AudioServer server{folder.path() / "pulse-native"};
    std::unique_ptr<Listener> listener;
    ListenerReports reports;
};

TEST_F(ListenerCaptureTest, OnlyTheSentenceWithTheWakePhraseIsACommand) {
    listener->wakeWordOn = true;
    listener->startRecognition(false);
    // "I think we should deny that request", then "hey pelu, deny".
    server.play(voiceRecording("no-wake-phrase.wav"))
        ->waitForOutput([](auto&) { return false; }, 20s);
    const auto player = server.play(voiceRecording("hey-pelu-deny.wav"));
    ASSERT_TRUE(pumpUntil([&] { return reports.has("command deny wake"); }, 20s))
        << "heard: " << listener->transcript;
    EXPECT_EQ(reports.lines,
              (std::vector<std::string>{"listening 1", "listening 0", "command deny wake"}));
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
    ASSERT_TRUE(pumpUntil([&] { return !reports.utterances().empty(); }, 5s));
    const std::string heard = reports.utterances().front();
    EXPECT_EQ(heard.rfind("unclear what time is it", 0), 0u) << heard;
    EXPECT_NE(heard.find("window"), std::string::npos) << heard;
}

} // namespace
