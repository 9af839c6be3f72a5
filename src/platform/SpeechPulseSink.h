#pragma once

#include "platform/SpeechSink.h"

#include <chrono>

struct pa_simple;

namespace pelu::platform {

// Plays speech on the default PulseAudio output (PipeWire's pulse server serves it too). With no
// audio device the speech is dropped: one line in the "voice" log says so, and the next line
// only comes after sound has played again. After the server could not be reached, it is tried
// again only a moment later, so that a burst of notices costs nothing while there is no sound.
class SpeechPulseSink final : public SpeechSink {
public:
    SpeechPulseSink() = default;
    ~SpeechPulseSink() override;
    SpeechPulseSink(const SpeechPulseSink&) = delete;
    SpeechPulseSink& operator=(const SpeechPulseSink&) = delete;

    bool available() override;
    bool begin(const SpeechUtterance& utterance, int sampleRate) override;
    bool write(const std::int16_t* samples, std::size_t count) override;
    void end(bool cut) override;
    void drain() override;
    void flush() override;

private:
    void close();
    void reportFailure(const char* what, int error);

    pa_simple* stream_ = nullptr;
    int sampleRate_ = 0;
    bool failureReported_ = false;
    std::chrono::steady_clock::time_point retryAt_; // no new connection before this
};

} // namespace pelu::platform
