#pragma once

#include "platform/AudioCapture.h"

#include <atomic>
#include <thread>

struct pa_simple;

namespace pelu::platform {

// The default PulseAudio source (PipeWire's pulse server serves it too), read in blocks of 1024
// samples (64 ms) on a thread of its own.
class PulseCapture final : public AudioCapture {
public:
    static constexpr std::size_t blockSamples = 1024;

    PulseCapture() = default;
    ~PulseCapture() override;
    PulseCapture(const PulseCapture&) = delete;
    PulseCapture& operator=(const PulseCapture&) = delete;

    std::string probe() override;
    std::string start(Samples samples) override;
    bool running() const override { return running_; }
    void stop() override;

private:
    void read(Samples samples);

    pa_simple* stream_ = nullptr;
    std::thread reader_;
    std::atomic<bool> running_ = false;
    std::atomic<bool> stopping_ = false;
};

} // namespace pelu::platform
