#pragma once

#include <optional>

namespace pelu::core {

// What the system allows the voice features: whether the microphone and speech recognition are
// both granted to this application, and the system's dictation preference (absent when unset).
struct VoiceStatus {
    bool micAndSpeech = false;
    std::optional<bool> dictation;

    // Reads the statuses as they are now; asks for nothing. This system grants no per-application
    // access to the microphone or to speech: they count as granted once the listener last found
    // its speech models and a microphone. The dictation preference is the listener's.
    static VoiceStatus probe();

    bool operator==(const VoiceStatus&) const = default;
};

} // namespace pelu::core
