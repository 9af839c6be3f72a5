/*
 * Helpers for tests of speech synthesis: one stops the synthesizer's worker in mid-speech, the
 * others inspect the sound it wrote. The gate is a pair of flags under one mutex. The worker
 * blocks inside a sink call until the test thread opens the gate, and the test polls to learn that
 * the worker has got there. A finished file is parsed into header fields and samples, and those
 * samples with their rate can then be measured for pitch.
 */
#pragma once

#include "platform/SpeechWavSink.h"
#include "support/EventLoop.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

namespace pelu::platform::test {

using Segment = SpeechWavSink::Segment;
using State = SpeechWavSink::Segment::State;

// Bounded wait for the worker; speech is synthesised much faster than it is heard.
inline bool waitFor(const std::function<bool()>& condition) {
    return pelu::test::pumpUntil(condition, std::chrono::seconds(60));
}

// A WAV sink that can hold the worker at the start of the first utterance or at its first
// samples, so that a test sees the synthesizer in the middle of speaking.
class GatedSink : public SpeechWavSink {
public:
    enum class Hold { atBegin, atFirstWrite };

    explicit GatedSink(Hold hold, std::filesystem::path path = {})
        : SpeechWavSink(std::move(path)), hold_(hold) {}

    // At this gate the base sink has not yet been told of the utterance, so while the worker is
    // held nothing of it has been recorded there.
    bool begin(const SpeechUtterance& utterance, int sampleRate) override {
        if (hold_ == Hold::atBegin) {
            wait();
        }
        return SpeechWavSink::begin(utterance, sampleRate);
    }
    bool write(const std::int16_t* samples, std::size_t count) override {
        // Later writes come through here too, but once the gate is open the wait returns at once.
        if (hold_ == Hold::atFirstWrite) {
            wait();
        }
        return SpeechWavSink::write(samples, count);
    }

    bool holding() const {
        std::lock_guard lock(mutex_);
        return holding_;
    }
    void open() {
        {
            // The flag changes under the mutex, so a worker that has just found the gate shut
            // cannot miss the notification before it sleeps.
            std::lock_guard lock(mutex_);
            open_ = true;
        }
        changed_.notify_all();
    }

private:
    void wait() {
        std::unique_lock lock(mutex_);
        // If the test opened the gate beforehand, the worker passes without ever reporting that it
        // is held.
        holding_ = !open_;
        // Bounded, so that a failing test cannot hang the suite.
        changed_.wait_for(lock, std::chrono::seconds(60), [this] { return open_; });
        holding_ = false;
    }

    const Hold hold_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
    bool holding_ = false;
};

// A 16-bit mono WAV file as written by the sink.
struct WavFile {
    std::string riff, wave, fmt, data;
    std::uint16_t format = 0, channels = 0, bitsPerSample = 0;
    std::uint32_t sampleRate = 0, dataBytes = 0;
    std::vector<std::int16_t> samples;
    std::uintmax_t fileSize = 0;

    // Expects the plain layout with a 44-byte header and the samples straight after it. A missing
    // or shorter file yields the defaults with just the file size set, so the caller's checks on
    // the header fail rather than the read.
    static WavFile read(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
        WavFile wav;
        wav.fileSize = bytes.size();
        if (bytes.size() < 44) {
            return wav;
        }
        const auto u16 = [&](std::size_t at) {
            // Going through unsigned char prevents sign extension of bytes from 0x80 up. The bytes
            // 34 12 give 0x1234, and 80 ff give 0xff80, which as a sample is -128.
            return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                              static_cast<unsigned char>(bytes[at + 1]) << 8);
        };
        const auto u32 = [&](std::size_t at) {
            return static_cast<std::uint32_t>(u16(at)) | static_cast<std::uint32_t>(u16(at + 2))
                                                             << 16;
        };
        wav.riff = bytes.substr(0, 4);
        wav.wave = bytes.substr(8, 4);
        wav.fmt = bytes.substr(12, 4);
        wav.format = u16(20);
        wav.channels = u16(22);
        wav.sampleRate = u32(24);
        wav.bitsPerSample = u16(34);
        wav.data = bytes.substr(36, 4);
        wav.dataBytes = u32(40);
        // Runs to the end of the file, not to the size in the header, so the two can be compared.
        // An odd last byte is dropped.
        for (std::size_t at = 44; at + 1 < bytes.size(); at += 2) {
            wav.samples.push_back(static_cast<std::int16_t>(u16(at)));
        }
        return wav;
    }
};

// The median fundamental frequency of the voiced stretches of speech, in Hz: for each loud
// frame, the lag of best normalised autocorrelation between 60 and 500 Hz.
inline double medianPitch(const std::vector<std::int16_t>& x, int sampleRate) {
    constexpr std::size_t frame = 1024;
    const std::size_t shortestLag = static_cast<std::size_t>(sampleRate / 500);
    const std::size_t longestLag = static_cast<std::size_t>(sampleRate / 60);
    const auto energy = [&](std::size_t start, std::size_t lag) {
        double sum = 0;
        for (std::size_t i = 0; i < frame; ++i) {
            sum += double(x[start + i]) * double(x[start + i + lag]);
        }
        return sum;
    };
    double loudest = 0;
    // The bound leaves room for a frame shifted by the longest lag. At 16000 Hz that lag is 266,
    // so at least 1291 samples are needed; with fewer the result is 0.
    for (std::size_t start = 0; start + frame + longestLag < x.size(); start += frame) {
        loudest = std::max(loudest, energy(start, 0));
    }
    std::vector<double> estimates;
    for (std::size_t start = 0; start + frame + longestLag < x.size(); start += frame) {
        const double own = energy(start, 0);
        if (own < 0.1 * loudest) {
            continue;
        }
        double best = 0;
        std::size_t bestLag = 0;
        for (std::size_t lag = shortestLag; lag <= longestLag; ++lag) {
            // Dividing by the energy of both stretches makes loudness cancel out, and the added 1
            // avoids a division by zero in silence.
            const double r = energy(start, lag) / std::sqrt(own * energy(start + lag, 0) + 1);
            if (r > best) {
                best = r;
                bestLag = lag;
            }
        }
        if (best > 0.5) {
            // A lag of 100 samples at 16000 Hz gives 160 Hz. The lag cannot be zero here, since a
            // best above 0.5 has set it.
            estimates.push_back(double(sampleRate) / double(bestLag));
        }
    }
    if (estimates.empty()) {
        return 0;
    }
    std::sort(estimates.begin(), estimates.end());
    return estimates[estimates.size() / 2];
}

} // namespace pelu::platform::test
