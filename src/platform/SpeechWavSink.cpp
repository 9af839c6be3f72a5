/*
 * Appends utterances to one WAV file and records where each starts and how long it is, with one
 * mutex guarding both. The first accepted begin fixes the sample rate and, given a path, opens the
 * file with a provisional header; later utterances must match that rate. The header depends on
 * written_, so it is rewritten in place on drain, flush and destruction. The file stays open in
 * between, so the next burst is appended.
 */
#include "platform/SpeechWavSink.h"

#include <algorithm>
#include <array>
#include <limits>

namespace pelu::platform {

namespace {

constexpr std::uint64_t headerSize = 44;

// WAV numbers are little-endian whatever the host: 0x1234 is stored as 34 12.
void put16(char* out, std::uint16_t value) {
    out[0] = static_cast<char>(value & 0xff);
    out[1] = static_cast<char>(value >> 8);
}

void put32(char* out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        out[i] = static_cast<char>((value >> (8 * i)) & 0xff);
    }
}

// A RIFF size field saturates rather than wrapping past 4 GiB.
std::uint32_t riffSize(std::uint64_t bytes) {
    return static_cast<std::uint32_t>(
        std::min<std::uint64_t>(bytes, std::numeric_limits<std::uint32_t>::max()));
}

} // namespace

SpeechWavSink::SpeechWavSink(std::filesystem::path path) : path_(std::move(path)) {}

SpeechWavSink::~SpeechWavSink() {
    std::lock_guard lock(mutex_);
    writeHeader();
}

bool SpeechWavSink::begin(const SpeechUtterance& utterance, int sampleRate) {
    std::lock_guard lock(mutex_);
    if (sampleRate <= 0 || (sampleRate_ != 0 && sampleRate != sampleRate_)) {
        return false;
    }
    // Opens once, since truncating again would wipe earlier speech. After a failed open the rate
    // is still 0, so the next begin tries again.
    if (sampleRate_ == 0 && !path_.empty()) {
        file_.open(path_, std::ios::binary | std::ios::trunc);
        if (!file_) {
            return false;
        }
        // Set before writeHeader, which reads it.
        sampleRate_ = sampleRate;
        writeHeader();
    }
    sampleRate_ = sampleRate;
    segments_.push_back({utterance.text, written_, 0, Segment::State::playing});
    return true;
}

bool SpeechWavSink::write(const std::int16_t* samples, std::size_t count) {
    std::lock_guard lock(mutex_);
    if (segments_.empty() || segments_.back().state != Segment::State::playing) {
        return false;
    }
    if (file_.is_open()) {
        std::vector<char> bytes(count * 2);
        for (std::size_t i = 0; i < count; ++i) {
            put16(&bytes[2 * i], static_cast<std::uint16_t>(samples[i]));
        }
        // Returning here leaves both counts as they were, so they cover only blocks written in
        // full.
        if (!file_.write(bytes.data(), static_cast<std::streamsize>(bytes.size()))) {
            return false;
        }
    }
    written_ += count;
    segments_.back().sampleCount += count;
    return true;
}

void SpeechWavSink::end(bool cut) {
    std::lock_guard lock(mutex_);
    if (!segments_.empty() && segments_.back().state == Segment::State::playing) {
        segments_.back().state = cut ? Segment::State::cut : Segment::State::finished;
    }
}

void SpeechWavSink::drain() {
    std::lock_guard lock(mutex_);
    writeHeader();
    file_.flush();
    ++releases_;
}

// Samples already in the file stay, so a cut utterance's segment still matches them.
void SpeechWavSink::flush() {
    drain();
}

std::vector<SpeechWavSink::Segment> SpeechWavSink::segments() const {
    std::lock_guard lock(mutex_);
    return segments_;
}

int SpeechWavSink::sampleRate() const {
    std::lock_guard lock(mutex_);
    return sampleRate_;
}

int SpeechWavSink::releases() const {
    std::lock_guard lock(mutex_);
    return releases_;
}

void SpeechWavSink::writeHeader() {
    if (!file_.is_open()) {
        return;
    }
    const std::uint64_t dataBytes = written_ * 2;
    const auto rate = static_cast<std::uint32_t>(sampleRate_);
    std::array<char, headerSize> header{};
    std::copy_n("RIFF", 4, header.begin());
    // Counts everything after the first 8 bytes: 1000 samples are 2000 data bytes, giving 2036.
    put32(&header[4], riffSize(headerSize - 8 + dataBytes));
    std::copy_n("WAVEfmt ", 8, header.begin() + 8);
    put32(&header[16], 16);       // size of the format chunk
    put16(&header[20], 1);        // PCM
    put16(&header[22], 1);        // mono
    put32(&header[24], rate);     // samples per second
    put32(&header[28], rate * 2); // bytes per second
    put16(&header[32], 2);        // bytes per sample frame
    put16(&header[34], 16);       // bits per sample
    std::copy_n("data", 4, header.begin() + 36);
    put32(&header[40], riffSize(dataBytes));
    const auto end = file_.tellp();
    file_.seekp(0);
    file_.write(header.data(), header.size());
    // Returns to the end so that later samples do not overwrite earlier ones. With no samples yet,
    // writing the header already leaves the position at 44.
    if (end > static_cast<std::streamoff>(headerSize)) {
        file_.seekp(end);
    }
}

} // namespace pelu::platform
