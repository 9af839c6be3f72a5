/*
 * Plays speech over one blocking PulseAudio connection, kept open from one utterance to the next
 * while the sample rate stays the same. A null stream_ means closed, and draining, flushing, a
 * failed write and a change of rate all lead there through close(). A failed connection makes
 * begin refuse until retryAt_, while a failed write only closes the stream, so the next begin may
 * reconnect at once.
 */
#include "platform/SpeechPulseSink.h"

#include "platform/Log.h"

#include <pulse/error.h>
#include <pulse/sample.h>
#include <pulse/simple.h>
#include <pulse/timeval.h>

namespace pelu::platform {

namespace {
// The server holds at most this much speech ahead of the speaker, so that stopping is heard at
// once and draining never waits long.
constexpr pa_usec_t bufferedSpeech = 200 * PA_USEC_PER_MSEC;
// How long an unreachable sound server is left alone before the next utterance tries again.
constexpr auto retryAfter = std::chrono::seconds(2);
} // namespace

SpeechPulseSink::~SpeechPulseSink() {
    close();
}

bool SpeechPulseSink::available() {
    return stream_ || std::chrono::steady_clock::now() >= retryAt_;
}

bool SpeechPulseSink::begin(const SpeechUtterance&, int sampleRate) {
    if (stream_ && sampleRate == sampleRate_) {
        return true;
    }
    // Must come before available(), which is true while a stream is open; once closed, the retry
    // time alone decides.
    close();
    if (sampleRate <= 0 || !available()) {
        return false;
    }
    const pa_sample_spec format{PA_SAMPLE_S16LE, static_cast<std::uint32_t>(sampleRate), 1};
    pa_buffer_attr buffer;
    buffer.maxlength = static_cast<std::uint32_t>(-1);
    // At 16000 Hz, 200 ms is 3200 samples, so 6400 bytes. The fields set to -1 are left to the
    // server.
    buffer.tlength = static_cast<std::uint32_t>(pa_usec_to_bytes(bufferedSpeech, &format));
    buffer.prebuf = static_cast<std::uint32_t>(-1);
    buffer.minreq = static_cast<std::uint32_t>(-1);
    buffer.fragsize = static_cast<std::uint32_t>(-1);
    int error = 0;
    stream_ = pa_simple_new(nullptr, "Pelu", PA_STREAM_PLAYBACK, nullptr, "Speech", &format,
                            nullptr, &buffer, &error);
    if (!stream_) {
        retryAt_ = std::chrono::steady_clock::now() + retryAfter;
        reportFailure("no audio output, speech is not played:", error);
        return false;
    }
    sampleRate_ = sampleRate;
    return true;
}

bool SpeechPulseSink::write(const std::int16_t* samples, std::size_t count) {
    if (!stream_) {
        return false;
    }
    int error = 0;
    if (pa_simple_write(stream_, samples, count * sizeof(std::int16_t), &error) < 0) {
        reportFailure("audio output failed, speech is cut:", error);
        close();
        return false;
    }
    // Only a successful write allows the next log line; a server that accepts connections but
    // fails each write is reported once.
    failureReported_ = false;
    return true;
}

// The stream stays open for the next utterance; drain or flush lets it go.
void SpeechPulseSink::end(bool) {}

void SpeechPulseSink::drain() {
    if (stream_) {
        int error = 0;
        pa_simple_drain(stream_, &error);
    }
    close();
}

void SpeechPulseSink::flush() {
    if (stream_) {
        int error = 0;
        pa_simple_flush(stream_, &error);
    }
    close();
}

void SpeechPulseSink::close() {
    if (stream_) {
        pa_simple_free(stream_);
        stream_ = nullptr;
    }
}

void SpeechPulseSink::reportFailure(const char* what, int error) {
    if (failureReported_) {
        return;
    }
    failureReported_ = true;
    qCWarning(logVoice()).noquote() << what << pa_strerror(error);
}

} // namespace pelu::platform
