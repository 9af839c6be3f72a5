#include "platform/PulseCapture.h"

#include "platform/Log.h"

#include <pulse/error.h>
#include <pulse/simple.h>
#include <vector>

namespace pelu::platform {

namespace {

// Opens the default source for recording; null with the reason in `failure`.
pa_simple* openSource(std::string& failure) {
    const pa_sample_spec format{PA_SAMPLE_S16LE, AudioCapture::sampleRate, 1};
    pa_buffer_attr buffer;
    buffer.maxlength = static_cast<std::uint32_t>(-1);
    buffer.tlength = static_cast<std::uint32_t>(-1);
    buffer.prebuf = static_cast<std::uint32_t>(-1);
    buffer.minreq = static_cast<std::uint32_t>(-1);
    // Blocks arrive as they are recorded, not in the server's larger default fragments.
    buffer.fragsize = PulseCapture::blockSamples * sizeof(std::int16_t);
    int error = 0;
    pa_simple* stream = pa_simple_new(nullptr, "Pelu", PA_STREAM_RECORD, nullptr, "Listening",
                                      &format, nullptr, &buffer, &error);
    if (!stream)
        failure = pa_strerror(error);
    return stream;
}

} // namespace

PulseCapture::~PulseCapture() {
    stop();
}

std::string PulseCapture::probe() {
    std::string failure;
    if (pa_simple* stream = openSource(failure))
        pa_simple_free(stream);
    return failure;
}

std::string PulseCapture::start(Samples samples) {
    if (running_)
        return {};
    stop(); // a reader whose source went away
    std::string failure;
    stream_ = openSource(failure);
    if (!stream_)
        return failure;
    stopping_ = false;
    running_ = true;
    reader_ = std::thread([this, samples = std::move(samples)] { read(samples); });
    return {};
}

void PulseCapture::stop() {
    stopping_ = true;
    if (reader_.joinable())
        reader_.join();
    running_ = false;
    if (stream_) {
        pa_simple_free(stream_);
        stream_ = nullptr;
    }
}

void PulseCapture::read(Samples samples) {
    std::vector<std::int16_t> block(blockSamples);
    while (!stopping_) {
        int error = 0;
        if (pa_simple_read(stream_, block.data(), block.size() * sizeof(std::int16_t), &error) <
            0) {
            qCWarning(logVoice()).noquote() << "microphone went away:" << pa_strerror(error);
            break;
        }
        samples(block.data(), block.size());
    }
    running_ = false;
}

} // namespace pelu::platform
