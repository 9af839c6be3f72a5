#include "core/Voices.h"

#include "platform/EspeakEngine.h"

#include <QLocale>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace pelu::core {
namespace {

using Quality = SpeechVoice::Quality;

SpeechVoice voice(std::string identifier, std::string name, std::string language,
                  Quality quality = Quality::standard) {
    return {std::move(identifier), std::move(name), std::move(language), quality};
}

const SpeechVoice premiumBritish = voice("gb.premium", "Serena", "en-GB", Quality::premium);
const SpeechVoice premiumAmerican = voice("us.premium", "Zoe", "en-US", Quality::premium);
const SpeechVoice enhancedBritish = voice("gb.enhanced", "Daniel", "en-GB", Quality::enhanced);
const SpeechVoice enhancedAmerican = voice("us.enhanced", "Evan", "en-US", Quality::enhanced);
const SpeechVoice enhancedAustralian = voice("au.enhanced", "Lee", "en-AU", Quality::enhanced);
const SpeechVoice samantha = voice("us.samantha", "Samantha", "en-US");
const SpeechVoice britishSamantha = voice("gb.samantha", "Samantha", "en-GB");
const SpeechVoice fred = voice("us.fred", "Fred", "en-US");
const SpeechVoice alex = voice("us.alex", "Alex", "en-US");
const SpeechVoice moira = voice("ie.moira", "Moira", "en-IE");
const SpeechVoice premiumFrench = voice("fr.premium", "Audrey", "fr-FR", Quality::premium);
const SpeechVoice enhancedGerman = voice("de.enhanced", "Anna", "de-DE", Quality::enhanced);
const SpeechVoice frenchSamantha = voice("fr.samantha", "Samantha", "fr-FR");

// --- The automatic choice ---

TEST(VoicesTest, DefaultVoiceFollowsQualityThenTheAmericanVariety) {
    struct Case {
        const char* what;
        std::vector<SpeechVoice> installed;
        std::optional<SpeechVoice> chosen;
    };
    const std::vector<Case> cases = {
        {"premium en-GB beats enhanced en-US", {enhancedAmerican, premiumBritish}, premiumBritish},
        {"premium en-US beats premium en-GB",
         {premiumBritish, premiumAmerican, enhancedAmerican},
         premiumAmerican},
        {"enhanced en-US beats an earlier enhanced en-GB",
         {enhancedBritish, enhancedAustralian, enhancedAmerican, samantha},
         enhancedAmerican},
        {"the first English voice of the best quality when none is American",
         {samantha, enhancedAustralian, enhancedBritish},
         enhancedAustralian},
        {"other languages never count, however good", {premiumFrench, enhancedGerman, fred}, fred},
        {"only standard voices: Samantha, wherever she is listed",
         {fred, moira, samantha},
         samantha},
        {"the first English Samantha, whatever her variety",
         {frenchSamantha, moira, britishSamantha, samantha},
         britishSamantha},
        {"no Samantha: the first American voice", {moira, fred, alex}, fred},
        {"no American voice at standard quality: none", {moira, premiumFrench}, std::nullopt},
        {"nothing installed", {}, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(defaultVoice(c.installed), c.chosen) << c.what;
    }
}

TEST(VoicesTest, AChosenVoiceIsUsedOnlyWhileItIsInstalled) {
    const std::vector<SpeechVoice> installed = {fred, moira, samantha};
    EXPECT_EQ(chooseVoice("ie.moira", installed), moira);
    EXPECT_EQ(chooseVoice(std::nullopt, installed), samantha);
    // Removed from the system: the automatic choice, and the caller keeps the identifier.
    EXPECT_EQ(chooseVoice("us.premium", installed), samantha);
    EXPECT_EQ(chooseVoice("", installed), samantha);
    EXPECT_EQ(chooseVoice("us.premium", {}), std::nullopt);
}

// With espeak-ng's own voices, all of standard quality and none named Samantha, the American
// voice is the one heard.
TEST(VoicesTest, WithEspeaksVoicesTheAmericanVoiceWins) {
    const std::vector<SpeechVoice> installed = platform::EspeakEngine::shared().voices();
    const std::optional<SpeechVoice> chosen = defaultVoice(installed);
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->identifier, "gmw/en-US");
    EXPECT_EQ(chosen->language, "en-US");
}

// --- The voice picker ---

TEST(VoicesTest, FrenchUsersAreOfferedEnglishAndFrenchVoicesBestFirstThenByName) {
    const SpeechVoice older = voice("com.example.speech.synthesis.voice.Bruce", "Bruce", "en-US");
    const SpeechVoice olderFrench =
        voice("com.example.speech.synthesis.voice.Thomas", "Thomas", "fr-FR", Quality::premium);
    const SpeechVoice lowerCase = voice("fr.eddy", "eddy", "fr-CA");
    const SpeechVoice accented = voice("fr.elodie", "\xc3\x89lodie", "fr-FR"); // "Élodie"
    const SpeechVoice upperCase = voice("us.zarvox", "Zarvox", "en-US");
    const std::vector<SpeechVoice> installed = {
        lowerCase, older,       enhancedGerman, fred,     premiumFrench,   accented,
        upperCase, olderFrench, moira,          samantha, enhancedBritish, premiumBritish,
    };
    const std::vector<SpeechVoice> expected = {
        premiumFrench,   // Audrey
        premiumBritish,  // Serena
        enhancedBritish, // Daniel
        fred,            // plain character order: upper case before lower case,
        moira,           // and "É" (bytes C3 89) after every ASCII letter
        samantha,
        upperCase,
        lowerCase,
        accented,
    };
    EXPECT_EQ(availableVoices(installed, "fr"), expected);
}

TEST(VoicesTest, EqualVoicesKeepTheirSystemOrder) {
    const SpeechVoice first = voice("one", "Alex", "en-US");
    const SpeechVoice second = voice("two", "Alex", "en-GB");
    EXPECT_EQ(availableVoices({first, second}, "en"), (std::vector<SpeechVoice>{first, second}));
    EXPECT_EQ(availableVoices({second, first}, "en"), (std::vector<SpeechVoice>{second, first}));
}

TEST(VoicesTest, TheUserLanguageIsAPrefixOfTheVoiceLanguage) {
    const std::vector<SpeechVoice> installed = {premiumFrench, enhancedGerman, fred};
    EXPECT_EQ(availableVoices(installed, "de"), (std::vector<SpeechVoice>{enhancedGerman, fred}));
    EXPECT_EQ(availableVoices(installed, "en"), (std::vector<SpeechVoice>{fred}));
    EXPECT_EQ(availableVoices(installed, ""), (std::vector<SpeechVoice>{fred}));
    EXPECT_EQ(availableVoices({}, "fr"), (std::vector<SpeechVoice>{}));
}

TEST(VoicesTest, TheUserLanguageIsTheLocalesLanguageCode) {
    const std::vector<std::pair<QLocale, std::string>> cases = {
        {QLocale("fr_FR"), "fr"},
        {QLocale("de"), "de"},
        {QLocale("pt_BR"), "pt"},
        {QLocale::c(), "en"},
        {QLocale(QLocale::AnyLanguage), "en"},
    };
    for (const auto& [locale, code] : cases) {
        EXPECT_EQ(userLanguageCode(locale), code) << locale.name().toStdString();
    }
}

} // namespace
} // namespace pelu::core
