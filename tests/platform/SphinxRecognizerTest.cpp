// The recogniser on recorded speech: the wake phrase and the words after it, speech without it,
// and words on both sides of a pause.
#include "platform/SphinxRecognizer.h"

#include "support/WavFile.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <sstream>

namespace {

using pelu::platform::SpeechRecognizer;
using pelu::platform::SphinxRecognizer;
using pelu::test::readWavSamples;
using pelu::test::voiceRecording;
using Mode = SpeechRecognizer::Mode;
using Result = SpeechRecognizer::Result;

// The results of one recognition as they arrive on the decoder's thread.
class Collected {
public:
    SpeechRecognizer::ResultHandler handler() {
        return [this](const Result& result) {
            const std::lock_guard lock(mutex_);
            results_.push_back(result);
        };
    }

    std::vector<Result> results() {
        const std::lock_guard lock(mutex_);
        return results_;
    }

private:
    std::mutex mutex_;
    std::vector<Result> results_;
};

std::vector<std::string> words(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> out;
    for (std::string word; in >> word;)
        out.push_back(word);
    return out;
}

bool hasWord(const std::string& text, const std::string& word) {
    const auto all = words(text);
    return std::find(all.begin(), all.end(), word) != all.end();
}

class SphinxRecognizerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        SphinxRecognizer::Setup setup;
        setup.favouredWords = {"pelu", "hey", "claude", "allow", "deny"};
        recognizer = new SphinxRecognizer(setup);
        loadFailure = recognizer->load();
    }
    static void TearDownTestSuite() {
        delete recognizer;
        recognizer = nullptr;
    }
    void SetUp() override {
        if (!loadFailure.empty())
            GTEST_SKIP() << "no speech models: " << loadFailure;
    }

    // Feeds a recording in the capture's blocks, ends the audio and returns every result.
    static std::vector<Result> recognize(const std::string& recording, Mode mode) {
        const std::vector<std::int16_t> samples = readWavSamples(voiceRecording(recording));
        EXPECT_FALSE(samples.empty()) << recording;
        Collected collected;
        auto recognition = recognizer->recognize(mode);
        recognition->begin(collected.handler());
        for (std::size_t at = 0; at < samples.size(); at += 1024)
            recognition->append(samples.data() + at,
                                std::min<std::size_t>(1024, samples.size() - at));
        recognition->endAudio();
        recognizer->waitUntilIdle();
        return collected.results();
    }

    static inline SphinxRecognizer* recognizer = nullptr;
    static inline std::string loadFailure;
};

std::string lastText(const std::vector<Result>& results) {
    for (auto result = results.rbegin(); result != results.rend(); ++result)
        if (result->text)
            return *result->text;
    return {};
}

TEST_F(SphinxRecognizerTest, WakePhraseThenTheWordsAfterIt) {
    for (const auto& [recording, command] :
         {std::pair{"hey-pelu-deny.wav", "deny"}, std::pair{"hey-pelu-allow.wav", "allow"}}) {
        SCOPED_TRACE(recording);
        const std::vector<Result> results = recognize(recording, Mode::wakePhrase);
        ASSERT_FALSE(results.empty());
        // The first text is the wake phrase alone; every later one starts with it.
        std::vector<std::string> texts;
        for (const Result& result : results)
            if (result.text)
                texts.push_back(*result.text);
        ASSERT_FALSE(texts.empty()) << "the wake phrase was not heard";
        EXPECT_EQ(texts.front(), "hey pelu");
        for (const std::string& text : texts)
            EXPECT_EQ(text.rfind("hey pelu", 0), 0u) << text;
        EXPECT_TRUE(hasWord(lastText(results), command)) << lastText(results);
        EXPECT_FALSE(results.back().error);
    }
}

TEST_F(SphinxRecognizerTest, SpeechWithoutTheWakePhraseGivesOnlyEmptyTexts) {
    const std::vector<Result> results = recognize("no-wake-phrase.wav", Mode::wakePhrase);
    ASSERT_GE(results.size(), 2u);
    // The utterance's end is told, as an empty text, so that a long wait can be renewed then.
    for (auto result = results.begin(); result + 1 != results.end(); ++result) {
        EXPECT_EQ(result->text, std::string()) << *result->text;
        EXPECT_FALSE(result->isFinal);
    }
    EXPECT_TRUE(results.back().isFinal);
    EXPECT_FALSE(results.back().text);
}

TEST_F(SphinxRecognizerTest, CommandModeKeepsTheWordsBeforeAPause) {
    const std::vector<Result> results = recognize("question-with-pause.wav", Mode::command);
    const std::string text = lastText(results);
    EXPECT_EQ(text.rfind("what time is it", 0), 0u) << text;
    EXPECT_TRUE(hasWord(text, "terminal")) << text;
    // The pause ended an utterance with the first words, and they stayed.
    const auto pause = std::find_if(results.begin(), results.end(), [](const Result& r) {
        return r.isFinal && r.text && *r.text == "what time is it";
    });
    ASSERT_NE(pause, results.end());
    for (auto later = pause; later != results.end(); ++later) {
        if (later->text) {
            EXPECT_EQ(later->text->rfind("what time is it", 0), 0u) << *later->text;
        }
    }
}

} // namespace

namespace {

// A wake phrase the first stage proposes and the second refuses wakes nothing, and is said as the
// end of an utterance without it, so that a long wait is still renewed.
TEST(SphinxRecognizerConfirmTest, ARefusedProposalIsAnUtteranceWithoutTheWakePhrase) {
    SphinxRecognizer::Setup setup;
    setup.wakeForms = {{"hey pelu", 1e-60}};
    int heardAgain = 0;
    setup.confirmWake = [&](const std::string&) {
        ++heardAgain;
        return false;
    };
    SphinxRecognizer recognizer(setup);
    if (const std::string failure = recognizer.load(); !failure.empty())
        GTEST_SKIP() << "no speech models: " << failure;
    const std::vector<std::int16_t> samples = readWavSamples(voiceRecording("hey-pelu-deny.wav"));
    ASSERT_FALSE(samples.empty());
    Collected collected;
    auto recognition = recognizer.recognize(Mode::wakePhrase);
    recognition->begin(collected.handler());
    recognition->append(samples.data(), samples.size());
    recognition->endAudio();
    recognizer.waitUntilIdle();

    EXPECT_GE(heardAgain, 1);
    const std::vector<Result> results = collected.results();
    ASSERT_FALSE(results.empty());
    for (auto result = results.begin(); result + 1 != results.end(); ++result)
        EXPECT_EQ(result->text, std::string()) << *result->text;
    EXPECT_GE(results.size(), std::size_t(heardAgain) + 1);
    EXPECT_TRUE(results.back().isFinal);
}

} // namespace

namespace {

// Whether `recording` wakes a recogniser set up with `setup`.
bool wakes(SphinxRecognizer::Setup setup, const std::string& recording, std::string& failure) {
    SphinxRecognizer recognizer(std::move(setup));
    failure = recognizer.load();
    if (!failure.empty())
        return false;
    const std::vector<std::int16_t> samples = readWavSamples(voiceRecording(recording));
    EXPECT_FALSE(samples.empty()) << recording;
    Collected collected;
    auto recognition = recognizer.recognize(Mode::wakePhrase);
    recognition->begin(collected.handler());
    for (std::size_t at = 0; at < samples.size(); at += 1024)
        recognition->append(samples.data() + at, std::min<std::size_t>(1024, samples.size() - at));
    recognition->endAudio();
    recognizer.waitUntilIdle();
    const std::vector<Result> results = collected.results();
    return std::any_of(results.begin(), results.end(), [](const Result& result) {
        return result.text && result.text->rfind("hey pelu", 0) == 0;
    });
}

// A sensitive keyphrase search proposes both "hey pelu" and "hey paul"; the search for the
// forms beside their sound-alikes keeps the one and refuses the other.
TEST(SphinxRecognizerSoundAlikeTest, TheWakePhraseWakesAndASoundAlikeDoesNot) {
    SphinxRecognizer::Setup sensitive;
    sensitive.wakeForms = {{"hey pelu", 1e-60}};
    SphinxRecognizer::Setup verified = sensitive;
    verified.soundAlikes = {"hey paul", "hey peru", "hey bella", "hey pillow", "hey hello"};
    verified.soundAlikeMargin = 200;
    const struct {
        const char* recording;
        bool proposed;
        bool wakes;
    } cases[] = {
        {"hey-pelu-deny.wav", true, true},
        {"hey-paul.wav", true, false},
        {"no-wake-phrase.wav", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.recording);
        std::string failure;
        const bool proposed = wakes(sensitive, c.recording, failure);
        if (!failure.empty())
            GTEST_SKIP() << "no speech models: " << failure;
        EXPECT_EQ(proposed, c.proposed);
        EXPECT_EQ(wakes(verified, c.recording, failure), c.wakes);
    }
}

// A margin no form can reach refuses even the wake phrase itself; a sound-alike the dictionary
// cannot spell is left out rather than failing the load.
TEST(SphinxRecognizerSoundAlikeTest, TheMarginDecidesAndUnknownWordsAreLeftOut) {
    SphinxRecognizer::Setup setup;
    setup.wakeForms = {{"hey pelu", 1e-60}};
    setup.soundAlikes = {"hey paul"};
    setup.soundAlikeMargin = 100'000;
    std::string failure;
    const bool woke = wakes(setup, "hey-pelu-deny.wav", failure);
    if (!failure.empty())
        GTEST_SKIP() << "no speech models: " << failure;
    EXPECT_FALSE(woke);

    setup.soundAlikes = {"hey qzxv", "hey paul"};
    setup.soundAlikeMargin = 200;
    EXPECT_TRUE(wakes(setup, "hey-pelu-deny.wav", failure));
    EXPECT_EQ(failure, "");
    EXPECT_FALSE(wakes(setup, "hey-paul.wav", failure));
}

} // namespace
