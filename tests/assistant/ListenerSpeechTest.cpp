// The listener with the real recogniser on recorded speech: the wake phrase and a command said in
// one breath, and speech without the wake phrase. The microphone is the recording, fed in the
// capture's blocks; the clock moves by hand with the audio.
#include "ListenerTestSupport.h"
#include "platform/SphinxRecognizer.h"
#include "support/WavFile.h"

#include <chrono>
#include <gtest/gtest.h>
#include <thread>

namespace {

using pelu::assistant::Listener;
using pelu::assistant::VoiceCommand;
using pelu::platform::SpeechRecognizer;
using pelu::platform::SphinxRecognizer;
using pelu::test::FakeCapture;
using pelu::test::FakeScheduler;
using pelu::test::readWavSamples;
using pelu::test::voiceRecording;

// The real recogniser, counting the recognitions the listener starts.
class CountingRecognizer final : public SpeechRecognizer {
public:
    explicit CountingRecognizer(std::shared_ptr<SpeechRecognizer> real) : real_(std::move(real)) {}
    std::string load() override { return real_->load(); }
    bool available() const override { return real_->available(); }
    bool onDevice() const override { return real_->onDevice(); }
    std::shared_ptr<Recognition> recognize(Mode mode) override {
        ++made;
        return real_->recognize(mode);
    }
    std::atomic<int> made = 0;

private:
    std::shared_ptr<SpeechRecognizer> real_;
};

class ListenerSpeechTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        SphinxRecognizer::Setup setup;
        setup.favouredWords = {"pelu", "hey", "claude", "allow", "deny"};
        sphinx = std::make_shared<SphinxRecognizer>(setup);
        loadFailure = sphinx->load();
    }
    static void TearDownTestSuite() { sphinx.reset(); }

    void SetUp() override {
        if (!loadFailure.empty())
            GTEST_SKIP() << "no speech models: " << loadFailure;
        recognizer = std::make_shared<CountingRecognizer>(sphinx);
        listener = std::make_unique<Listener>(
            Listener::Parts{recognizer, capture, scheduler, [this] { events.push_back("sound"); }});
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
        listener->wakeWordOn = true;
        bool granted = false;
        listener->speechAuthorization([&](bool ok) { granted = ok; });
        scheduler->runPosted();
        ASSERT_TRUE(granted);
        listener->startRecognition(false);
    }

    // Plays a recording into the microphone; the clock moves with it.
    void play(const std::string& recording) {
        const std::vector<std::int16_t> samples = readWavSamples(voiceRecording(recording));
        ASSERT_FALSE(samples.empty());
        for (std::size_t at = 0; at < samples.size(); at += 1024) {
            capture->deliver(samples.data() + at, std::min<std::size_t>(1024, samples.size() - at));
            scheduler->advance(1024.0 / 16000);
        }
    }

    // Lets the decoder catch up: runs what it posted, a tenth of a second at a time, until the
    // condition holds; false after 20 s of real time.
    bool settleUntil(const std::function<bool()>& condition) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!condition()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            scheduler->advance(0.1);
        }
        return true;
    }

    bool has(const std::string& event) const {
        return std::find(events.begin(), events.end(), event) != events.end();
    }

    static inline std::shared_ptr<SphinxRecognizer> sphinx;
    static inline std::string loadFailure;
    std::shared_ptr<FakeScheduler> scheduler = std::make_shared<FakeScheduler>();
    std::shared_ptr<FakeCapture> capture = std::make_shared<FakeCapture>();
    std::shared_ptr<CountingRecognizer> recognizer;
    std::unique_ptr<Listener> listener;
    std::vector<std::string> events;
};

TEST_F(ListenerSpeechTest, HeyPeluDenyIsADenyAfterTheWakePhrase) {
    play("hey-pelu-deny.wav");
    ASSERT_TRUE(settleUntil([&] { return has("deny after the wake phrase"); }))
        << "heard: " << listener->transcript;
    EXPECT_EQ(events,
              (std::vector<std::string>{"listening", "done", "deny after the wake phrase"}));
    // Waiting again.
    EXPECT_FALSE(listener->awake());
}

TEST_F(ListenerSpeechTest, SpeechWithoutTheWakePhraseWakesNothing) {
    // A recognition that has waited this long is renewed at the end of the next utterance: then
    // all of it has been heard.
    scheduler->advance(Listener::renewAfterSeconds + 1);
    play("no-wake-phrase.wav");
    ASSERT_TRUE(settleUntil([&] { return recognizer->made >= 2; }));
    EXPECT_TRUE(events.empty()) << events.front();
    EXPECT_FALSE(listener->awake());
}

} // namespace
