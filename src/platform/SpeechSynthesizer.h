#pragma once

#include "platform/SpeechVoice.h"

#include <optional>
#include <string>
#include <vector>

namespace pelu::platform {

// One sentence to speak and how to speak it.
struct SpeechUtterance {
    std::string text;
    // The voice to speak in; absent, or not installed, means the engine's own default voice.
    std::optional<std::string> voiceIdentifier;
    // 0 is the slowest, 0.5 the normal speaking rate, 1 the fastest.
    float rate = 0.5f;
    // 1 is the voice's own pitch.
    float pitchMultiplier = 1.0f;

    bool operator==(const SpeechUtterance&) const = default;
};

// Speaks utterances one after another in the order they were handed over. Every member is called
// from the main thread; speaking happens elsewhere and never calls back.
class SpeechSynthesizer {
public:
    virtual ~SpeechSynthesizer() = default;

    // Queues the utterance behind the ones not yet finished and returns at once.
    virtual void speak(SpeechUtterance utterance) = 0;
    // Whether sound is coming out now: from the first sound of an utterance until the last queued
    // one has been heard in full. Cheap; may be asked at any time.
    virtual bool isSpeaking() const = 0;
    // Cuts the utterance being spoken and forgets the queued ones. Returns at once; an utterance
    // handed over afterwards is spoken normally.
    virtual void stopSpeaking() = 0;
    // The installed voices that can speak, in the engine's own order.
    virtual std::vector<SpeechVoice> voices() const = 0;
};

} // namespace pelu::platform
