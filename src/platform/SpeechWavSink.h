#pragma once

#include "platform/SpeechSink.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

namespace pelu::platform {

// Speech into a WAV file instead of a speaker (16-bit mono PCM), with a record of which
// utterance went where. Stands in for the audio device where there is none, as in tests.
// Its record may be read from any thread while speech goes on.
class SpeechWavSink : public SpeechSink {
public:
    // One utterance as it came out.
    struct Segment {
        enum class State { playing, finished, cut };

        std::string text;
        std::uint64_t firstSample = 0; // position in the stream of all speech written
        std::uint64_t sampleCount = 0;
        State state = State::playing;

        bool operator==(const Segment&) const = default;
    };

    // Speech goes to a new file at `path`, replaced on the first utterance; with an empty path
    // only the record is kept.
    explicit SpeechWavSink(std::filesystem::path path = {});
    ~SpeechWavSink() override;
    SpeechWavSink(const SpeechWavSink&) = delete;
    SpeechWavSink& operator=(const SpeechWavSink&) = delete;

    bool begin(const SpeechUtterance& utterance, int sampleRate) override;
    bool write(const std::int16_t* samples, std::size_t count) override;
    void end(bool cut) override;
    void drain() override;
    void flush() override;

    // Every utterance that reached the sink, in the order they came.
    std::vector<Segment> segments() const;
    // 0 until the first utterance.
    int sampleRate() const;
    // How often the output was let go after a burst of speech (drained or flushed).
    int releases() const;

private:
    void writeHeader(); // with mutex_ held

    const std::filesystem::path path_;
    mutable std::mutex mutex_;
    std::ofstream file_;
    int sampleRate_ = 0;
    std::uint64_t written_ = 0;
    std::vector<Segment> segments_;
    int releases_ = 0;
};

} // namespace pelu::platform
