/*
 * Feeds sentences to the synthesizer and checks what its sink recorded: their order, length,
 * state, and how often the output was let go. Speech is made in the background, so the usual path
 * is to queue sentences, wait for isIdle() and only then read the segments. Where a test has to
 * act in the middle of speech, a gated sink holds the output at a chosen point; the test waits for
 * holding(), acts, then calls open(). The last part leaves out the recording sink, points the
 * sound server address at nothing, and takes over Qt's log handler while it runs.
 */
#include "platform/EspeakSynthesizer.h"

#include "SpeechTestSupport.h"
#include "platform/EspeakEngine.h"
#include "platform/SpeechPulseSink.h"
#include "platform/SpeechWavSink.h"
#include "support/TempDir.h"

#include <QtGlobal>
#include <cstdlib>
#include <gtest/gtest.h>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace pelu::platform {
namespace {

using test::GatedSink;
using test::Segment;
using test::State;
using test::waitFor;
using test::WavFile;

// An espeak voice given with its language-family folder, the same form as "urj/fi" further down.
// sentence() uses it throughout, so lengths that are compared come from one voice.
const std::string americanVoice = "gmw/en-US";

// The defaults let a test vary the rate or the pitch alone. Lengths can only be compared between
// utterances that share voice, rate and pitch, so soloLength() takes the whole utterance and not
// just its text.
SpeechUtterance sentence(std::string text, float rate = 0.52f, float pitch = 1.08f) {
    return {std::move(text), americanVoice, rate, pitch};
}

// How many samples an utterance gives when spoken on its own.
std::uint64_t soloLength(const SpeechUtterance& utterance) {
    // A sink and synthesizer of its own keep this recording apart from the one under test.
    auto sink = std::make_shared<SpeechWavSink>();
    EspeakSynthesizer synthesizer(sink);
    synthesizer.speak(utterance);
    // EXPECT and not ASSERT, because a fatal GoogleTest assertion cannot be used in a function
    // that returns a value.
    EXPECT_TRUE(waitFor([&] { return synthesizer.isIdle(); }));
    const auto segments = sink->segments();
    // Anything but exactly one segment gives 0, which makes the caller's check fail: the tolerance
    // around an expected 0 is 0 as well, and an unsigned count is never less than half of 0.
    return segments.size() == 1 ? segments[0].sampleCount : 0;
}

// espeak varies its intonation a little from one rendering to the next.
void expectAboutAsLong(std::uint64_t actual, std::uint64_t expected) {
    // The margin is relative, 3% either way: an expected 20000 samples accepts 19400 to 20600.
    EXPECT_NEAR(double(actual), double(expected), 0.03 * double(expected));
}

// --- One queue, in order ---

TEST(EspeakSynthesizerTest, TwoSentencesQueueInOrderAndInFullIntoTheWavFile) {
    // Declared before the sink so that it is destroyed after it: the folder outlasts the object
    // writing into it.
    const pelu::test::TempDir dir;
    const auto file = dir.path() / "speech.wav";
    const SpeechUtterance first = sentence("Pelu wants to run the tests. They take a minute.");
    const SpeechUtterance second = sentence("The build is done.");

    // Holding the first sentence at its beginning guarantees that the second is queued behind it.
    // Without the gate the first could be finished before the second arrives, and the output would
    // be let go twice.
    auto sink = std::make_shared<GatedSink>(GatedSink::Hold::atBegin, file);
    EspeakSynthesizer synthesizer(sink);
    synthesizer.speak(first);
    synthesizer.speak(second);
    sink->open();
    ASSERT_TRUE(waitFor([&] { return synthesizer.isIdle(); }));

    const std::vector<Segment> segments = sink->segments();
    ASSERT_EQ(segments.size(), 2u);
    EXPECT_EQ(segments[0].text, first.text);
    EXPECT_EQ(segments[1].text, second.text);
    EXPECT_EQ(segments[0].state, State::finished);
    EXPECT_EQ(segments[1].state, State::finished);
    EXPECT_EQ(segments[0].firstSample, 0u);
    // Positions count from the start of the whole recording. If the first sentence has 30000
    // samples, the second must start at sample 30000, with neither gap nor overlap.
    EXPECT_EQ(segments[1].firstSample, segments[0].sampleCount);
    expectAboutAsLong(segments[0].sampleCount, soloLength(first));
    expectAboutAsLong(segments[1].sampleCount, soloLength(second));
    // Queued sentences run on without letting the output go in between.
    EXPECT_EQ(sink->releases(), 1);

    // The sink is still alive here, so the sizes in the header must be right as soon as the queue
    // is idle, not just after the sink is destroyed.
    const WavFile wav = WavFile::read(file);
    EXPECT_EQ(wav.riff, "RIFF");
    EXPECT_EQ(wav.wave, "WAVE");
    EXPECT_EQ(wav.fmt, "fmt ");
    EXPECT_EQ(wav.data, "data");
    // Format 1 in a WAV header is uncompressed PCM.
    EXPECT_EQ(wav.format, 1);
    EXPECT_EQ(wav.channels, 1);
    EXPECT_EQ(wav.bitsPerSample, 16);
    EXPECT_EQ(wav.sampleRate, std::uint32_t(EspeakEngine::shared().sampleRate()));
    const std::uint64_t total = segments[0].sampleCount + segments[1].sampleCount;
    // One channel of 16 bits takes two bytes a sample, after a 44-byte header: 1000 samples make
    // 2000 data bytes and a file of 2044.
    EXPECT_EQ(wav.dataBytes, total * 2);
    EXPECT_EQ(wav.fileSize, 44 + total * 2);
}

TEST(EspeakSynthesizerTest, SentencesSpokenAfterTheQueueRanDryStartANewBurst) {
    auto sink = std::make_shared<SpeechWavSink>();
    EspeakSynthesizer synthesizer(sink);
    for (const char* text : {"One.", "Two."}) {
        synthesizer.speak(sentence(text));
        // Waiting inside the loop is what makes the queue run dry between the sentences. Queued
        // together they would form one burst with a single release.
        ASSERT_TRUE(waitFor([&] { return synthesizer.isIdle(); }));
    }
    const auto segments = sink->segments();
    ASSERT_EQ(segments.size(), 2u);
    EXPECT_EQ(segments[0].text, "One.");
    EXPECT_EQ(segments[1].text, "Two.");
    EXPECT_EQ(sink->releases(), 2);
}

// --- Whether it is speaking ---

TEST(EspeakSynthesizerTest, SpeakingLastsFromTheFirstSoundUntilTheLastQueuedSentenceIsOut) {
    // The gate closes at the first write, when sound counts as started, so isSpeaking() can be
    // checked at leisure while both sentences are still unfinished.
    auto sink = std::make_shared<GatedSink>(GatedSink::Hold::atFirstWrite);
    EspeakSynthesizer synthesizer(sink);
    EXPECT_FALSE(synthesizer.isSpeaking());

    synthesizer.speak(sentence("First sentence."));
    synthesizer.speak(sentence("Second sentence."));
    ASSERT_TRUE(waitFor([&] { return sink->holding(); }));
    EXPECT_TRUE(synthesizer.isSpeaking());

    sink->open();
    ASSERT_TRUE(waitFor([&] { return synthesizer.isIdle(); }));
    EXPECT_FALSE(synthesizer.isSpeaking());
    EXPECT_EQ(sink->segments().size(), 2u);
    EXPECT_EQ(sink->releases(), 1);
}

TEST(EspeakSynthesizerTest, NotSpeakingBeforeTheFirstSoundIsWritten) {
    // Held one step earlier than in the test above: the sink has been told of the sentence but has
    // no samples yet. A queued or begun sentence alone must not count as speaking.
    auto sink = std::make_shared<GatedSink>(GatedSink::Hold::atBegin);
    EspeakSynthesizer synthesizer(sink);
    synthesizer.speak(sentence("Hello."));
    ASSERT_TRUE(waitFor([&] { return sink->holding(); }));
    EXPECT_FALSE(synthesizer.isSpeaking());
    sink->open();
    ASSERT_TRUE(waitFor([&] { return synthesizer.isIdle(); }));
    EXPECT_FALSE(synthesizer.isSpeaking());
}

// --- Stopping ---

TEST(EspeakSynthesizerTest, StopCutsTheCurrentSentenceForgetsTheQueueAndLetsTheNextOneSpeak) {
    // The hold at the first write puts the stop in the middle of the first sentence, with two more
    // known to be waiting behind it.
    auto sink = std::make_shared<GatedSink>(GatedSink::Hold::atFirstWrite);
    EspeakSynthesizer synthesizer(sink);
    const SpeechUtterance cut =
        sentence("This long sentence is cut off after its first few sounds.");
    synthesizer.speak(cut);
    synthesizer.speak(sentence("Queued and never heard."));
    synthesizer.speak(sentence("Also never heard."));
    ASSERT_TRUE(waitFor([&] { return sink->holding(); }));

    // The gate is still closed and this same thread opens it later, so stopSpeaking() must return
    // without waiting for the held write.
    synthesizer.stopSpeaking();
    // Queued after the stop but before the cut sentence has left the sink. The stop may only
    // forget what was queued before it, so this one has to survive.
    synthesizer.speak(sentence("This is the sample voice."));
    sink->open();
    ASSERT_TRUE(waitFor([&] { return synthesizer.isIdle(); }));

    const auto segments = sink->segments();
    // Four sentences were queued and two segments are expected: the forgotten ones must never
    // reach the sink, not even as cut segments.
    ASSERT_EQ(segments.size(), 2u);
    EXPECT_EQ(segments[0].text, cut.text);
    EXPECT_EQ(segments[0].state, State::cut);
    // A loose bound, since some sound may already be out when the stop takes effect. If the whole
    // sentence has 60000 samples, fewer than 30000 may have been written.
    EXPECT_LT(segments[0].sampleCount, soloLength(cut) / 2);
    EXPECT_EQ(segments[1].text, "This is the sample voice.");
    EXPECT_EQ(segments[1].state, State::finished);
    EXPECT_FALSE(synthesizer.isSpeaking());
    // Flushed after the cut, drained after the last sentence.
    EXPECT_EQ(sink->releases(), 2);
}

TEST(EspeakSynthesizerTest, StopWhenSilentChangesNothing) {
    auto sink = std::make_shared<SpeechWavSink>();
    EspeakSynthesizer synthesizer(sink);
    // With nothing to cut, the stop must not be remembered and applied to the next sentence, which
    // would then end as cut instead of finished.
    synthesizer.stopSpeaking();
    synthesizer.speak(sentence("Still here."));
    ASSERT_TRUE(waitFor([&] { return synthesizer.isIdle(); }));
    ASSERT_EQ(sink->segments().size(), 1u);
    EXPECT_EQ(sink->segments()[0].state, State::finished);
}

TEST(EspeakSynthesizerTest, DestroyingItWhileSpeakingEndsTheSpeechAndReturns) {
    auto sink = std::make_shared<GatedSink>(GatedSink::Hold::atFirstWrite);
    {
        // The inner scope runs the destructor before the checks. The test's own shared pointer
        // keeps the sink alive, so its segments can still be read afterwards.
        EspeakSynthesizer synthesizer(sink);
        synthesizer.speak(sentence(std::string(40, 'a') + ". A long sentence to be cut."));
        synthesizer.speak(sentence("Next."));
        ASSERT_TRUE(waitFor([&] { return sink->holding(); }));
        // From here the speech runs freely and the destructor meets it at an unknown point. The
        // checks therefore accept a cut or a finished segment, but none left playing.
        sink->open();
    }
    const auto segments = sink->segments();
    ASSERT_FALSE(segments.empty());
    for (const Segment& segment : segments) {
        EXPECT_NE(segment.state, State::playing) << segment.text;
    }
    // Ending by destruction must let the output go exactly once, just as a drained queue does.
    EXPECT_EQ(sink->releases(), 1);
}

// --- What reaches espeak ---

TEST(EspeakSynthesizerTest, AFasterRateGivesShorterSpeech) {
    auto sink = std::make_shared<SpeechWavSink>();
    EspeakSynthesizer synthesizer(sink);
    const std::string text = "Your agent is waiting for you in the terminal.";
    // Slowest first, so the three segments must get shorter in this order.
    for (const float rate : {0.2f, 0.52f, 0.8f}) {
        synthesizer.speak(sentence(text, rate));
    }
    ASSERT_TRUE(waitFor([&] { return synthesizer.isIdle(); }));
    const auto segments = sink->segments();
    ASSERT_EQ(segments.size(), 3u);
    // Asks for a clear difference of more than 10%. Multiplying before dividing matters with
    // integers: 30000 * 11 / 10 is 33000, while 11 / 10 by itself would be 1.
    EXPECT_GT(segments[0].sampleCount, segments[1].sampleCount * 11 / 10);
    EXPECT_GT(segments[1].sampleCount, segments[2].sampleCount * 11 / 10);
}

TEST(EspeakSynthesizerTest, APitchMultiplierRaisesTheVoice) {
    const pelu::test::TempDir dir;
    const auto file = dir.path() / "pitch.wav";
    auto sink = std::make_shared<SpeechWavSink>(file);
    {
        EspeakSynthesizer synthesizer(sink);
        const std::string text =
            "The build finished and every test passed. Would you like me to open the report now?";
        synthesizer.speak(sentence(text, 0.52f, 1.0f));
        synthesizer.speak(sentence(text, 0.52f, 1.6f));
        ASSERT_TRUE(waitFor([&] { return synthesizer.isIdle(); }));
    }
    const auto segments = sink->segments();
    ASSERT_EQ(segments.size(), 2u);
    const WavFile wav = WavFile::read(file);
    // Fatal on a mismatch, because the ranges cut out below are only valid if the file holds
    // exactly the samples of both segments.
    ASSERT_EQ(wav.samples.size(), segments[0].sampleCount + segments[1].sampleCount);
    // Copies one utterance out of the shared recording. A segment starting at sample 50000 with
    // 48000 samples gives the range from 50000 up to, but not including, 98000.
    const auto part = [&](const Segment& segment) {
        const auto start = wav.samples.begin() + std::ptrdiff_t(segment.firstSample);
        return std::vector<std::int16_t>(start, start + std::ptrdiff_t(segment.sampleCount));
    };
    const double normal = test::medianPitch(part(segments[0]), int(wav.sampleRate));
    const double raised = test::medianPitch(part(segments[1]), int(wav.sampleRate));
    // A floor for the measurement itself: if no pitch were found and this were 0, almost any
    // second value would pass the comparison below.
    EXPECT_GT(normal, 60);
    // The multiplier asked for is 1.6, but a rise of 15% is enough: 100 Hz has to become more than
    // 115 Hz.
    EXPECT_GT(raised, normal * 1.15) << normal << " Hz, then " << raised << " Hz";
}

TEST(EspeakSynthesizerTest, TheChosenVoiceIsTheOneHeard) {
    auto sink = std::make_shared<SpeechWavSink>();
    EspeakSynthesizer synthesizer(sink);
    // Back and forth: the voice in use is kept loaded, and changed whenever another is asked for.
    for (const std::string& voice : {std::string("urj/fi"), americanVoice, americanVoice,
                                     std::string("urj/fi")}) {
        // Digits are read out in the language of the voice, so the same text has a different
        // length in each, and the length tells which voice spoke.
        synthesizer.speak({"77", voice, 0.5f, 1.0f});
    }
    ASSERT_TRUE(waitFor([&] { return synthesizer.isIdle(); }));
    const auto segments = sink->segments();
    ASSERT_EQ(segments.size(), 4u);
    // "seitsemänkymmentäseitsemän" takes far longer than "seventy-seven".
    for (const auto& [finnish, english] : {std::pair{0, 1}, {3, 2}}) {
        // Compares segment 0 with 1 and 3 with 2, so the Finnish voice is checked both before and
        // after the switch to English. With 10000 English samples the Finnish ones must exceed
        // 13000.
        EXPECT_GT(segments[finnish].sampleCount, segments[english].sampleCount * 13 / 10);
    }
    expectAboutAsLong(segments[3].sampleCount, segments[0].sampleCount);
}

// Odd voices and texts are spoken in espeak's default voice, or not at all, but never break the
// queue: the sentence after them still comes out.
TEST(EspeakSynthesizerTest, OddVoicesAndTextsDoNotStopTheQueue) {
    // The string with a NUL is built with its length, 8 + 1 + 3 = 12, since a plain literal would
    // end at the NUL after 8 characters. The markup asks for a pause of 60 seconds, which would
    // show if tags were obeyed instead of read as text.
    const std::vector<SpeechUtterance> odd = {
        {"Unknown voice.", std::string("no/such-voice"), 0.5f, 1.0f},
        {"A path as a voice.", std::string("../../../../etc/passwd"), 0.5f, 1.0f},
        {"An MBROLA voice.", std::string("mb/mb-en1"), 0.5f, 1.0f},
        {"No voice.", std::nullopt, 0.5f, 1.0f},
        {"", americanVoice, 0.5f, 1.0f},
        {"\xff\xfe\xc3( broken \xe2\x82 UTF-8", americanVoice, 0.5f, 1.0f},
        {"<speak><break time=\"60s\"/>tags are text</speak>", americanVoice, 0.5f, 1.0f},
        {std::string("embedded\0nul", 12), americanVoice, 0.5f, 1.0f},
        {"Odd rate.", americanVoice, std::numeric_limits<float>::quiet_NaN(), -4.0f},
        {"Odd pitch.", americanVoice, 99.0f, std::numeric_limits<float>::infinity()},
    };
    auto sink = std::make_shared<SpeechWavSink>();
    EspeakSynthesizer synthesizer(sink);
    for (const SpeechUtterance& utterance : odd) {
        synthesizer.speak(utterance);
    }
    synthesizer.speak(sentence("Last."));
    ASSERT_TRUE(waitFor([&] { return synthesizer.isIdle(); }));
    const auto segments = sink->segments();
    // No exact count is expected, as some of these utterances may give no sound. Such an utterance
    // must leave no segment at all rather than an empty one, which the sample check below
    // enforces.
    ASSERT_FALSE(segments.empty());
    EXPECT_EQ(segments.back().text, "Last.");
    for (const Segment& segment : segments) {
        EXPECT_EQ(segment.state, State::finished) << segment.text;
        EXPECT_GT(segment.sampleCount, 0u) << segment.text;
    }
}

// --- No audio device ---

class LogCapture {
public:
    // The captured lines are static and outlive each capture, so they are emptied before the
    // handler goes in. While it is installed, messages are kept here and not passed on to the
    // previous handler.
    LogCapture() {
        {
            std::lock_guard lock(mutex());
            captured().clear();
        }
        previous_ = qInstallMessageHandler(&LogCapture::handle);
    }
    // Puts back the handler found at construction, so nested captures have to end in reverse
    // order.
    ~LogCapture() { qInstallMessageHandler(previous_); }

    // Returns copies made under the lock, so the caller can filter them while other threads go on
    // logging. The category has to match exactly.
    static std::vector<std::string> lines(const std::string& category) {
        std::lock_guard lock(mutex());
        std::vector<std::string> found;
        for (const auto& [lineCategory, text] : captured()) {
            if (lineCategory == category) {
                found.push_back(text);
            }
        }
        return found;
    }

private:
    // Static because Qt takes a plain function pointer, which cannot carry an object. It may run
    // on whichever thread logs, hence the lock. A null category becomes an empty string, as a
    // std::string must not be built from a null pointer.
    static void handle(QtMsgType, const QMessageLogContext& context, const QString& message) {
        std::lock_guard lock(mutex());
        captured().emplace_back(context.category ? context.category : "", message.toStdString());
    }
    static std::mutex& mutex() {
        static std::mutex value;
        return value;
    }
    static std::vector<std::pair<std::string, std::string>>& captured() {
        static std::vector<std::pair<std::string, std::string>> value;
        return value;
    }

    QtMessageHandler previous_ = nullptr;
};

TEST(EspeakSynthesizerTest, WithNoAudioDeviceSpeechIsDroppedWithOneLogLine) {
    // The text getenv() points to may change once setenv() is called, so it is copied first. The
    // optional keeps an unset variable apart from one set to an empty string.
    const char* saved = std::getenv("PULSE_SERVER");
    const std::optional<std::string> previous =
        saved ? std::optional<std::string>(saved) : std::nullopt;
    const pelu::test::TempDir dir;
    // The PulseAudio client library takes its server address from this variable. The path names a
    // socket that does not exist in a fresh folder, so connecting fails whatever sound server the
    // machine runs.
    setenv("PULSE_SERVER", ("unix:" + (dir.path() / "no-server").string()).c_str(), 1);
    {
        const LogCapture capture;
        EspeakSynthesizer synthesizer;
        for (const char* text : {"One.", "Two.", "Three."}) {
            synthesizer.speak(sentence(text));
        }
        ASSERT_TRUE(waitFor([&] { return synthesizer.isIdle(); }));
        EXPECT_FALSE(synthesizer.isSpeaking());
        // Spoken after the queue has emptied, to show that a new burst against the same dead
        // server adds no second log line.
        synthesizer.speak(sentence("Four."));
        ASSERT_TRUE(waitFor([&] { return synthesizer.isIdle(); }));
        EXPECT_FALSE(synthesizer.isSpeaking());

        std::vector<std::string> lines = LogCapture::lines("dev.pelu.Pelu.voice");
        // Only lines about the audio output count; others in the same category are no concern of
        // this check.
        std::erase_if(lines, [](const std::string& line) {
            return line.find("audio output") == std::string::npos;
        });
        EXPECT_EQ(lines.size(), 1u);

        // The unreachable server is left alone for a moment: the next notices are dropped
        // before anything is synthesised or connected.
        SpeechPulseSink sink;
        // A new sink has not failed yet and so counts as available. Its first begin() fails and
        // makes it unavailable, and the next one is refused while that lasts.
        EXPECT_TRUE(sink.available());
        EXPECT_FALSE(sink.begin(sentence("Five."), 22050));
        EXPECT_FALSE(sink.available());
        EXPECT_FALSE(sink.begin(sentence("Six."), 22050));
    }
    if (previous) {
        setenv("PULSE_SERVER", previous->c_str(), 1);
    } else {
        unsetenv("PULSE_SERVER");
    }
}

} // namespace
} // namespace pelu::platform
