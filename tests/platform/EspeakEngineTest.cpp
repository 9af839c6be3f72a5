#include "platform/EspeakEngine.h"

#include "platform/EspeakSynthesizer.h"
#include "platform/SpeechWavSink.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <set>
#include <string>
#include <vector>

namespace pelu::platform {
namespace {

// --- The voices ---

TEST(EspeakEngineTest, ListsTheInstalledVoicesThatCanSpeak) {
    const std::vector<SpeechVoice> voices = EspeakEngine::shared().voices();
    ASSERT_FALSE(voices.empty());

    const SpeechVoice american{"gmw/en-US", "English (America)", "en-US",
                               SpeechVoice::Quality::standard};
    EXPECT_NE(std::find(voices.begin(), voices.end(), american), voices.end());

    std::set<std::string> identifiers;
    for (const SpeechVoice& voice : voices) {
        EXPECT_FALSE(voice.identifier.starts_with("mb/")) << voice.identifier;
        EXPECT_TRUE(identifiers.insert(voice.identifier).second) << voice.identifier;
        EXPECT_FALSE(voice.name.empty()) << voice.identifier;
        EXPECT_FALSE(std::isspace(static_cast<unsigned char>(voice.name.back())))
            << voice.identifier;
        EXPECT_FALSE(voice.language.empty()) << voice.identifier;
        EXPECT_EQ(voice.quality, SpeechVoice::Quality::standard) << voice.identifier;
    }
}

TEST(EspeakEngineTest, VoiceLanguagesAreInBcp47Form) {
    const std::vector<SpeechVoice> voices = EspeakEngine::shared().voices();
    const auto languageOf = [&](const std::string& identifier) {
        const auto found = std::find_if(voices.begin(), voices.end(), [&](const SpeechVoice& v) {
            return v.identifier == identifier;
        });
        return found == voices.end() ? std::string("(missing)") : found->language;
    };
    EXPECT_EQ(languageOf("gmw/en"), "en-GB");
    EXPECT_EQ(languageOf("gmw/en-GB-x-rp"), "en-GB-x-rp");
    EXPECT_EQ(languageOf("roa/pt-BR"), "pt-BR");
    EXPECT_EQ(languageOf("roa/fr"), "fr-FR");
    EXPECT_EQ(languageOf("zle/ru"), "ru");
}

TEST(EspeakEngineTest, TheSynthesizerOffersTheEngineVoices) {
    EspeakSynthesizer synthesizer(std::make_shared<SpeechWavSink>());
    EXPECT_EQ(synthesizer.voices(), EspeakEngine::shared().voices());
}

TEST(EspeakEngineTest, LanguageTagsTakeBcp47Casing) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"en-us", "en-US"},
        {"en", "en"},
        {"EN-GB", "en-GB"},
        {"en-gb-scotland", "en-GB-scotland"},
        {"en-gb-x-rp", "en-GB-x-rp"},
        {"cmn-latn-pinyin", "cmn-Latn-pinyin"},
        {"chr-us-qaaa-x-west", "chr-US-Qaaa-x-west"},
        {"es-419", "es-419"},
        {"vi-vn-x-central", "vi-VN-x-central"},
        {"x-ab-cdef", "x-ab-cdef"},
        {"", ""},
        {"en-", "en-"},
    };
    for (const auto& [espeak, tag] : cases) {
        EXPECT_EQ(espeakLanguageTag(espeak), tag) << espeak;
    }
}

// --- Rate and pitch ---

TEST(EspeakEngineTest, RatesMapOntoWordsPerMinute) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float infinity = std::numeric_limits<float>::infinity();
    const std::vector<std::pair<float, int>> cases = {
        {0.0f, 80},  {0.25f, 128}, {0.5f, 175}, {0.52f, 186},    {0.75f, 313},     {1.0f, 450},
        {-1.0f, 80}, {3.0f, 450},  {nan, 175},  {infinity, 175}, {-infinity, 175},
    };
    for (const auto& [rate, wordsPerMinute] : cases) {
        EXPECT_EQ(espeakRate(rate), wordsPerMinute) << rate;
    }
}

TEST(EspeakEngineTest, PitchIsTheMultipleOfTheDefaultWithinEspeaksRange) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<std::tuple<float, int, int>> cases = {
        {1.08f, 50, 54}, {1.0f, 50, 50}, {0.5f, 50, 25}, {2.0f, 50, 100}, {3.0f, 50, 100},
        {-1.0f, 50, 0},  {nan, 50, 50},  {1.08f, 0, 0},  {1.08f, 60, 65},
    };
    for (const auto& [multiplier, defaultPitch, pitch] : cases) {
        EXPECT_EQ(espeakPitch(multiplier, defaultPitch), pitch)
            << multiplier << " " << defaultPitch;
    }
}

} // namespace
} // namespace pelu::platform
