#pragma once

#include "platform/SpeechSynthesizer.h"
#include "platform/SpeechVoice.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace pelu::platform {

// The process's one libespeak-ng. The library keeps global state, so every use of it goes
// through here, one at a time. It runs in synchronous mode: samples come back to the caller,
// never to a sound device of espeak's own.
class EspeakEngine {
public:
    // Receives each buffer of samples as it is made; returning false stops the synthesis.
    using Consumer = std::function<bool(const std::int16_t* samples, std::size_t count)>;

    static EspeakEngine& shared();

    // Samples per second of everything synthesised; 0 when espeak-ng could not start.
    int sampleRate();

    // The voices that can speak: espeak's own list in its order, without the MBROLA voices
    // ("mb/...", whose data is a separate download) and without any voice whose data does not
    // load. Read once; later calls return the same list without waiting for speech in progress.
    std::vector<SpeechVoice> voices();

    // Synthesises one utterance in its voice when that is one of `voices()`, else in espeak's
    // default voice. The text is plain UTF-8, never markup. False when nothing could be made.
    bool synthesize(const SpeechUtterance& utterance, const Consumer& consume);

    EspeakEngine(const EspeakEngine&) = delete;
    EspeakEngine& operator=(const EspeakEngine&) = delete;

private:
    EspeakEngine() = default;
    bool start(); // with mutex_ held
    std::vector<SpeechVoice> loadVoices();
    // The list of voices(), read on first use and unchanged after.
    const std::vector<SpeechVoice>& installed();

    std::mutex mutex_;
    bool started_ = false;
    int sampleRate_ = 0;

    std::string loadedVoice_; // with mutex_ held; empty when the last load failed

    std::once_flag voicesLoaded_;
    std::vector<SpeechVoice> voices_; // written once under voicesLoaded_
};

// espeak's words per minute for an utterance rate of 0 (slowest) to 1 (fastest), 0.5 normal.
int espeakRate(float rate);

// espeak's pitch (0 to 100) for a multiplier of the voice's own pitch, `defaultPitch`.
int espeakPitch(float multiplier, int defaultPitch);

// A language as espeak names it ("en-us", "cmn-latn-pinyin") in BCP-47 casing ("en-US",
// "cmn-Latn-pinyin").
std::string espeakLanguageTag(std::string_view language);

} // namespace pelu::platform
