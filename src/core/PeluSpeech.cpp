// Everything Pelu says goes through one synthesizer, in one voice, one sentence after another.
#include "core/Pelu.h"
#include "core/Voices.h"
#include "platform/SpeechSynthesizer.h"

namespace pelu::core {

namespace {
// Fixed for every utterance, unlike the rate, which comes from voiceRate_.
constexpr float pitchMultiplier = 1.08f;
}

// Doesn't look at voiceOn_, so callers that respect that switch test it first. Without a
// synthesizer the text is dropped.
void Pelu::speak(const std::string& text) {
    platform::SpeechSynthesizer* synthesizer = services_.synthesizer.get();
    if (!synthesizer) {
        return;
    }
    platform::SpeechUtterance utterance;
    utterance.text = text;
    // Chosen afresh for each utterance, so a changed voiceID_ applies from the next one.
    if (std::optional<SpeechVoice> voice = chooseVoice(voiceID_, synthesizer->voices())) {
        utterance.voiceIdentifier = voice->identifier;
    }
    utterance.rate = static_cast<float>(voiceRate_);
    utterance.pitchMultiplier = pitchMultiplier;
    synthesizer->speak(std::move(utterance));
}

bool Pelu::isSpeaking() const {
    return services_.synthesizer && services_.synthesizer->isSpeaking();
}

void Pelu::stopSpeaking() {
    if (services_.synthesizer) {
        services_.synthesizer->stopSpeaking();
    }
}

std::vector<SpeechVoice> Pelu::availableVoices() const {
    if (!services_.synthesizer) {
        return {};
    }
    // The core:: prefix is needed: inside the class the plain name finds this method, which hides
    // the free function.
    return core::availableVoices(services_.synthesizer->voices(), userLanguageCode());
}

} // namespace pelu::core
