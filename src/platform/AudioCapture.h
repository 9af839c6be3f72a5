#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace pelu::platform {

// The microphone: 16 kHz mono 16-bit samples, delivered block by block on a thread of the
// capture's own. start and stop are called from one thread (the main thread).
class AudioCapture {
public:
    // Called on the capture thread with each block; must not block for long.
    using Samples = std::function<void(const std::int16_t* samples, std::size_t count)>;

    static constexpr int sampleRate = 16'000;

    virtual ~AudioCapture() = default;

    // Whether capture can open now: empty when it can, else a short description of why not.
    // Opens and closes the source; blocks, so call it off the main thread.
    virtual std::string probe() = 0;
    // Opens the source and starts delivering blocks to `samples`. Empty on success, else a short
    // description of the failure, and nothing runs.
    virtual std::string start(Samples samples) = 0;
    // Whether blocks are being delivered; false again once the source went away.
    virtual bool running() const = 0;
    // Stops delivering; when it returns, `samples` is not called again.
    virtual void stop() = 0;
};

} // namespace pelu::platform
