// The listener with the app's recogniser on recorded speech: the wake phrase and a command said
// in one breath, and speech without the wake phrase. The microphone is the recording, fed in the
// capture's blocks; the clock moves by hand with the audio.
#include "ListenerTestSupport.h"
#include "platform/SphinxRecognizer.h"
#include "support/WavFile.h"

#include <gtest/gtest.h>

namespace {

using pelu::assistant::Listener;
using pelu::platform::SpeechRecognizer;
using pelu::platform::SphinxRecognizer;
using pelu::test::FakeCapture;
using pelu::test::FakeScheduler;
using pelu::test::ListenerReports;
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
        sphinx = std::make_shared<SphinxRecognizer>(Listener::recognizerSetup());
        loadFailure = sphinx->load();
    }
    static void TearDownTestSuite() { sphinx.reset(); }

    void SetUp() override {
        if (!loadFailure.empty())
            GTEST_SKIP() << "no speech models: " << loadFailure;
        recognizer = std::make_shared<CountingRecognizer>(sphinx);
        listener = std::make_unique<Listener>(Listener::Parts{
            recognizer, capture, scheduler, [this] { reports.lines.push_back("sound"); }});
        reports.transcripts = false;
        reports.attach(*listener);
        listener->wakeWordOn = true;
        bool granted = false;
        listener->speechAuthorization([&](bool ok) { granted = ok; });
        scheduler->runPosted();
        ASSERT_TRUE(granted);
        listener->startRecognition(false);
    }

    // Plays a recording into the microphone at the pace the decoder takes it: the clock moves
    // on by each block once the block has been decoded.
    void play(const std::string& recording) {
        const std::vector<std::int16_t> samples = readWavSamples(voiceRecording(recording));
        ASSERT_FALSE(samples.empty());
        for (std::size_t at = 0; at < samples.size(); at += 1024) {
            const std::size_t count = std::min<std::size_t>(1024, samples.size() - at);
            capture->deliver(samples.data() + at, count);
            sphinx->waitUntilIdle();
            scheduler->advance(double(count) / 16000);
        }
    }

    static inline std::shared_ptr<SphinxRecognizer> sphinx;
    static inline std::string loadFailure;
    std::shared_ptr<FakeScheduler> scheduler = std::make_shared<FakeScheduler>();
    std::shared_ptr<FakeCapture> capture = std::make_shared<FakeCapture>();
    std::shared_ptr<CountingRecognizer> recognizer;
    std::unique_ptr<Listener> listener;
    ListenerReports reports;
};

TEST_F(ListenerSpeechTest, HeyPeluDenyIsADenyAfterTheWakePhrase) {
    // A voice the detector was tuned on, then one it was not, one after the other.
    for (const char* recording : {"hey-pelu-deny.wav", "hey-pelu-deny-awb.wav"}) {
        SCOPED_TRACE(recording);
        reports.lines.clear();
        play(recording);
        scheduler->advance(Listener::wordsSeconds);
        ASSERT_TRUE(reports.has("command deny wake")) << "heard: " << listener->transcript;
        EXPECT_EQ(reports.lines,
                  (std::vector<std::string>{"listening 1", "listening 0", "command deny wake"}));
        // Waiting again.
        EXPECT_FALSE(listener->awake());
    }
}

TEST_F(ListenerSpeechTest, SpeechWithoutTheWakePhraseWakesNothing) {
    // A recognition that has waited this long is renewed at the end of the next utterance: then
    // all of it has been heard.
    scheduler->advance(Listener::renewAfterSeconds + 1);
    play("no-wake-phrase.wav");
    EXPECT_EQ(recognizer->made, 2);
    EXPECT_TRUE(reports.lines.empty()) << reports.lines.front();
    EXPECT_FALSE(listener->awake());
}

} // namespace
