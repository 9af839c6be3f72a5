/*
 * Picks the voice to speak in and lists the voices a user may choose from, working only on the
 * vector of installed voices passed in, so the results depend on its order. chooseVoice tries the
 * given identifier and hands over to defaultVoice when it is absent or no longer installed.
 * userLanguageCode supplies a code of the kind availableVoices matches by prefix.
 */
#include "core/Voices.h"

#include <algorithm>
#include <string_view>

namespace pelu::core {

namespace {

constexpr std::string_view englishPrefix = "en";
constexpr std::string_view american = "en-US";
constexpr std::string_view fallbackName = "Samantha";
// Identifier fragment of the older system voices, which are not offered for choice.
constexpr std::string_view olderVoiceFragment = ".speech.synthesis.voice.";

// A prefix test, so en-US and en-GB both count.
bool isEnglish(const SpeechVoice& voice) {
    return voice.language.starts_with(englishPrefix);
}
bool isAmerican(const SpeechVoice& voice) {
    return voice.language == american;
}

std::optional<SpeechVoice> firstWhere(const std::vector<SpeechVoice>& voices, auto predicate) {
    const auto found = std::find_if(voices.begin(), voices.end(), predicate);
    if (found == voices.end()) {
        return std::nullopt;
    }
    return *found;
}

} // namespace

// Filters the English voices once, then tries narrower wishes before wider ones; within each, the
// first match in installed order wins.
std::optional<SpeechVoice> defaultVoice(const std::vector<SpeechVoice>& installed) {
    std::vector<SpeechVoice> english;
    std::copy_if(installed.begin(), installed.end(), std::back_inserter(english), isEnglish);

    // Quality outranks region: with a premium en-GB voice and an enhanced en-US one, the premium
    // pass finds no American voice and returns the British one before enhanced is looked at.
    for (const auto quality : {SpeechVoice::Quality::premium, SpeechVoice::Quality::enhanced}) {
        const auto ofQuality = [quality](const SpeechVoice& voice) {
            return voice.quality == quality;
        };
        if (auto voice = firstWhere(
                english, [&](const SpeechVoice& v) { return isAmerican(v) && ofQuality(v); })) {
            return voice;
        }
        if (auto voice = firstWhere(english, ofQuality)) {
            return voice;
        }
    }
    // Reached only when no English voice is premium or enhanced.
    if (auto voice =
            firstWhere(english, [](const SpeechVoice& v) { return v.name == fallbackName; })) {
        return voice;
    }
    // The system's voice for American English: its first installed en-US voice.
    return firstWhere(installed, isAmerican);
}

std::vector<SpeechVoice> availableVoices(const std::vector<SpeechVoice>& installed,
                                         const std::string& userLanguage) {
    // An empty language would match every voice; it means the same as a locale without one.
    const std::string_view language = userLanguage.empty() ? englishPrefix : userLanguage;
    std::vector<SpeechVoice> offered;
    std::copy_if(installed.begin(), installed.end(), std::back_inserter(offered),
                 [&](const SpeechVoice& voice) {
                     // Both halves must hold, so an older voice is dropped even when its language
                     // matches.
                     return (isEnglish(voice) || voice.language.starts_with(language)) &&
                            voice.identifier.find(olderVoiceFragment) == std::string::npos;
                 });
    // Stable, so voices equal in both quality and name keep their installed order.
    std::stable_sort(offered.begin(), offered.end(),
                     [](const SpeechVoice& a, const SpeechVoice& b) {
                         if (a.quality != b.quality) {
                             return a.quality > b.quality;
                         }
                         return a.name < b.name;
                     });
    return offered;
}

std::optional<SpeechVoice> chooseVoice(const std::optional<std::string>& voiceID,
                                       const std::vector<SpeechVoice>& installed) {
    if (voiceID) {
        // Looks through all installed voices, not just the offered ones, so a given older voice is
        // still used.
        if (auto chosen = firstWhere(installed, [&](const SpeechVoice& voice) {
                return voice.identifier == *voiceID;
            })) {
            return chosen;
        }
    }
    return defaultVoice(installed);
}

std::string userLanguageCode(const QLocale& locale) {
    const QLocale::Language language = locale.language();
    if (language == QLocale::C || language == QLocale::AnyLanguage) {
        return std::string(englishPrefix);
    }
    const QString code = QLocale::languageToCode(language);
    return code.isEmpty() ? std::string(englishPrefix) : code.toStdString();
}

} // namespace pelu::core
