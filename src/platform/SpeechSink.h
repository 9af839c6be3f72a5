#pragma once

#include "platform/SpeechSynthesizer.h"

#include <cstddef>
#include <cstdint>

namespace pelu::platform {

// Where synthesised speech goes: 16-bit mono samples, utterance after utterance. All members are
// called from the synthesizer's one worker thread, in this order for each burst of speech:
// begin, write..., end, [begin, write..., end]..., then drain or flush.
class SpeechSink {
public:
    virtual ~SpeechSink() = default;

    // False while there is surely nowhere to play (the output failed a moment ago): the
    // utterance is then dropped before any of it is synthesised.
    virtual bool available() { return true; }

    // An utterance starts; opens the output if it is not open yet. False when there is nowhere to
    // play it now, and the utterance is dropped.
    virtual bool begin(const SpeechUtterance& utterance, int sampleRate) = 0;
    // Plays samples of the current utterance; may block while the output is full. False when the
    // output went away, and the rest of the utterance is dropped.
    virtual bool write(const std::int16_t* samples, std::size_t count) = 0;
    // The current utterance is over: complete, or cut short when `cut`.
    virtual void end(bool cut) = 0;
    // Nothing more is queued: waits until everything written has been heard, then lets the
    // output go.
    virtual void drain() = 0;
    // Speech was stopped: throws away what was written but not yet heard, and lets the output go.
    virtual void flush() = 0;
};

} // namespace pelu::platform
