// Makes the development set the wake-phrase bench measures on: "hey pelu" and the commands said
// after it, phrases that sound nearly like it, and minutes of ordinary reading without it, in
// espeak-ng's and flite's voices at three speeds, clean and with white, pink and babble noise at
// 20 and 10 dB SNR. 16 kHz mono 16-bit WAV files and a list of them, manifest.tsv, whose columns
// are: file, half, voice, speed, kind (wake, near, reading), noise, SNR in dB, what the clip
// should give (wake, deny, status, none) and the text.
//
// The set is split by voice, so that what is tuned on one half is measured on voices it never
// heard: the held-out half has espeak-ng's en-us, en-gb, en-gb-x-rp, en+f3 and en+m7 and flite's
// kal and awb; the tuning half has other espeak-ng accents and voices and flite's rms and slt.
//
//   bench_wake_dev_set FOLDER
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <espeak-ng/speak_lib.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Samples = std::vector<float>;

// Everything is brought to this rate before it is mixed or written. The 160-sample frame in
// speechPower is 10 ms only at this value, so the two change together.
constexpr int rate = 16000;

// ---- Voices -------------------------------------------------------------------------------

// flite is loaded by hand: only its libraries are installed, not its headers.
struct FliteWave {
    // The order and types of these fields have to match the library's own struct, because
    // Flite::say reads them through a pointer the library returns.
    const char* type;
    int sampleRate;
    int sampleCount;
    int channelCount;
    short* samples;
};
// Only the leading fields are declared. That is enough because the library creates the voices and
// they are handled here by pointer, without being copied or allocated.
struct FliteVoice {
    const char* name;
    void* features;
};

// Holds the library's entry points as function pointers, which stay null when something is not
// found. ok() must be true before say() is called. No library is closed again, since the voices
// live inside them.
class Flite {
public:
    Flite() {
        // RTLD_GLOBAL makes the library's symbols visible to the voice libraries that voice()
        // loads later.
        library_ = dlopen("libflite.so.1", RTLD_NOW | RTLD_GLOBAL);
        if (!library_)
            return;
        init_ = reinterpret_cast<void (*)()>(dlsym(library_, "flite_init"));
        // dlsym returns an untyped pointer, so nothing checks these signatures. A wrong parameter
        // type, such as double for the float of feat_set_float, would compile and pass garbage.
        toWave_ = reinterpret_cast<FliteWave* (*)(const char*, FliteVoice*)>(
            dlsym(library_, "flite_text_to_wave"));
        setFloat_ = reinterpret_cast<void (*)(void*, const char*, float)>(
            dlsym(library_, "feat_set_float"));
        deleteWave_ = reinterpret_cast<void (*)(FliteWave*)>(dlsym(library_, "delete_wave"));
        // The library is initialised only when all four functions were found, the same condition
        // that ok() tests.
        if (init_ && toWave_ && setFloat_ && deleteWave_)
            init_();
    }
    bool ok() const { return init_ && toWave_ && setFloat_ && deleteWave_; }

    // Tries two naming schemes in turn. For "rms" the first is libflite_cmu_us_rms.so.1 with the
    // function register_cmu_us_rms; the second replaces cmu_us_ with cmu_time_. Returns null if
    // neither gives a voice.
    FliteVoice* voice(const std::string& name) {
        for (const std::string prefix : {"cmu_us_", "cmu_time_"}) {
            const std::string so = "libflite_" + prefix + name + ".so.1";
            void* library = dlopen(so.c_str(), RTLD_NOW | RTLD_GLOBAL);
            if (!library)
                continue;
            auto reg = reinterpret_cast<FliteVoice* (*)(const char*)>(
                dlsym(library, ("register_" + prefix + name).c_str()));
            // A library that loads but lacks the expected register function counts as a miss, and
            // the next prefix is tried.
            if (reg)
                return reg(nullptr);
        }
        return nullptr;
    }

    // `stretch` above 1 speaks more slowly.
    std::pair<std::vector<short>, int> say(FliteVoice* voice, const std::string& text,
                                           double stretch) {
        // The stretch is stored on the voice and outlasts the call, so it is set again before
        // every utterance.
        setFloat_(voice->features, "duration_stretch", float(stretch));
        FliteWave* wave = toWave_(text.c_str(), voice);
        if (!wave)
            return {};
        // The samples belong to the wave, so they are copied, and the rate is read, before
        // delete_wave frees it.
        std::vector<short> out(wave->samples, wave->samples + wave->sampleCount);
        const int sampleRate = wave->sampleRate;
        deleteWave_(wave);
        return {out, sampleRate};
    }

private:
    void* library_ = nullptr;
    void (*init_)() = nullptr;
    FliteWave* (*toWave_)(const char*, FliteVoice*) = nullptr;
    void (*setFloat_)(void*, const char*, float) = nullptr;
    void (*deleteWave_)(FliteWave*) = nullptr;
};

// Where the callback puts its samples. Speaker::say points it at a local vector for one utterance
// and clears it afterwards, so only one espeak-ng utterance can be in progress at a time.
std::vector<short>* espeakOut = nullptr;

// espeak-ng delivers an utterance in pieces, which are appended in order, and marks the end with
// null samples. Returning 0 tells it to carry on; 1 would abort the synthesis.
int espeakCallback(short* samples, int count, espeak_EVENT*) {
    if (samples && count > 0 && espeakOut)
        espeakOut->insert(espeakOut->end(), samples, samples + count);
    return 0;
}

// Resampled with a windowed sinc whose cut-off is below both rates' Nyquist frequency.
Samples resampled(const std::vector<short>& in, int from) {
    // Only the type changes here. Throughout the program the floats keep the 16-bit scale, about
    // -32768 to 32767, rather than -1 to 1.
    if (from == rate)
        return Samples(in.begin(), in.end());
    // Input samples per output sample: 22050 Hz gives 1.378, so the output is shorter than the
    // input, while 8000 Hz gives 0.5 and doubles the length.
    const double step = double(from) / rate;
    // For 22050 Hz this is 0.45 * 16000 / 22050 = 0.327, or 7200 Hz, below the output's limit of
    // 8000 Hz. Without it, higher frequencies would fold back into the speech. For 8000 Hz it is
    // 0.45, or 3600 Hz.
    const double cutoff = 0.45 * std::min(from, rate) / from; // cycles per input sample
    constexpr int half = 24;
    Samples out(std::size_t(double(in.size()) / step));
    for (std::size_t n = 0; n < out.size(); ++n) {
        const double t = double(n) * step;
        // The 48 input samples around t are weighed, from centre - 23 to centre + 24. The distance
        // d therefore stays within 24, where the window has fallen to zero, and the sum is cut off
        // without a step.
        const long centre = long(t);
        double sum = 0;
        for (long k = centre - half + 1; k <= centre + half; ++k) {
            // Positions outside the input count as silence, so the first and last few output
            // samples are built from fewer terms.
            if (k < 0 || k >= long(in.size()))
                continue;
            const double d = t - double(k);
            const double x = 2 * cutoff * d;
            // At d = 0 the quotient would be 0/0, so its limit, 1, is used.
            const double sinc =
                std::abs(x) < 1e-9 ? 1 : std::sin(std::numbers::pi * x) / (std::numbers::pi * x);
            const double window = 0.5 + 0.5 * std::cos(std::numbers::pi * d / half);
            // The factor 2 * cutoff makes the weights add up to about 1, which keeps the loudness
            // unchanged at any input rate.
            sum += in[std::size_t(k)] * 2 * cutoff * sinc * window;
        }
        out[n] = float(sum);
    }
    return out;
}

struct Voice {
    // The part before the colon selects the engine in Speaker::say, and the rest is passed to it
    // as the voice's name.
    std::string name; // as listed: "espeak:en-us", "flite:kal"
    bool heldOut;
    // The unit depends on the engine: words per minute for espeak-ng, a duration factor for flite,
    // where a larger number is slower. The list runs from slow to fast, and main takes entry 1 as
    // the middle speed.
    std::vector<std::pair<std::string, double>> speeds; // label, wpm or stretch
};

// Puts both engines behind one say(), which returns mono samples at 16 kHz whatever rate the
// engine works at.
class Speaker {
public:
    Speaker() {
        // The result is espeak-ng's sample rate, or negative on failure, which ok() checks. In
        // this mode the sound goes to the callback instead of a loudspeaker.
        espeakRate_ = espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 0, nullptr, 0);
        espeak_SetSynthCallback(espeakCallback);
    }
    // Both engines are required. A single flite voice that is not installed shows up only in
    // say().
    bool ok() const { return espeakRate_ > 0 && flite_.ok(); }

    Samples say(const std::string& voice, double speed, const std::string& text) {
        if (voice.rfind("espeak:", 0) == 0) {
            std::vector<short> out;
            // The target has to be set before the synthesis starts and cleared after
            // espeak_Synchronize has waited for the end, or the global would keep pointing at a
            // vector that no longer exists.
            espeakOut = &out;
            // The engine keeps its voice and rate between calls, so both are set for each
            // utterance.
            espeak_SetVoiceByName(voice.substr(7).c_str());
            espeak_SetParameter(espeakRATE, int(speed), 0);
            // The size counts the terminating zero, hence the + 1.
            espeak_Synth(text.c_str(), text.size() + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8,
                         nullptr, nullptr);
            espeak_Synchronize();
            espeakOut = nullptr;
            return resampled(out, espeakRate_);
        }
        // A reference to the map's slot, so that a voice is loaded and registered once and reused
        // afterwards. A failed lookup leaves null in the slot and is tried again on the next call.
        FliteVoice*& found = fliteVoices_[voice];
        if (!found)
            found = flite_.voice(voice.substr(6));
        if (!found) {
            std::fprintf(stderr, "no flite voice %s\n", voice.c_str());
            return {};
        }
        auto [out, from] = flite_.say(found, text, speed);
        return resampled(out, from);
    }

private:
    int espeakRate_ = 0;
    Flite flite_;
    std::map<std::string, FliteVoice*> fliteVoices_;
};

// ---- Noise --------------------------------------------------------------------------------

Samples whiteNoise(std::size_t count, std::mt19937& random) {
    // Unit variance is enough here, because main measures the noise and scales it to the wanted
    // level.
    std::normal_distribution<float> gauss(0, 1);
    Samples out(count);
    for (float& s : out)
        s = gauss(random);
    return out;
}

// Paul Kellet's filter of white noise: within half a decibel of 1/f above 10 Hz.
Samples pinkNoise(std::size_t count, std::mt19937& random) {
    std::normal_distribution<float> gauss(0, 1);
    // b0 to b5 are running states that carry over from sample to sample, and b6 holds a share of
    // the previous white sample. It must be updated after s is computed, or that one-sample delay
    // would be lost.
    double b0 = 0, b1 = 0, b2 = 0, b3 = 0, b4 = 0, b5 = 0, b6 = 0;
    Samples out(count);
    for (float& s : out) {
        const double w = gauss(random);
        b0 = 0.99886 * b0 + w * 0.0555179;
        b1 = 0.99332 * b1 + w * 0.0750759;
        b2 = 0.96900 * b2 + w * 0.1538520;
        b3 = 0.86650 * b3 + w * 0.3104856;
        b4 = 0.55000 * b4 + w * 0.5329522;
        b5 = -0.7616 * b5 - w * 0.0168980;
        s = float(b0 + b1 + b2 + b3 + b4 + b5 + b6 + w * 0.5362);
        b6 = w * 0.115926;
    }
    return out;
}

// The mean square over samples from (included) to to (excluded). The end is clipped to the length,
// so the default covers everything, and an empty range gives 0 instead of a division by zero.
double power(const Samples& s, std::size_t from = 0, std::size_t to = SIZE_MAX) {
    to = std::min(to, s.size());
    double sum = 0;
    for (std::size_t i = from; i < to; ++i)
        sum += double(s[i]) * s[i];
    return to > from ? sum / double(to - from) : 0;
}

// The power of the speech alone: the mean over the 10 ms frames within 30 dB of the loudest.
double speechPower(const Samples& s) {
    // At 16 kHz, 160 samples are 10 ms. An incomplete frame at the end is dropped: 1000 samples
    // give 6 frames and leave out the last 40.
    constexpr std::size_t frame = 160;
    std::vector<double> frames;
    for (std::size_t at = 0; at + frame <= s.size(); at += frame)
        frames.push_back(power(s, at, at + frame));
    if (frames.empty())
        return 0;
    const double loudest = *std::max_element(frames.begin(), frames.end());
    double sum = 0;
    int count = 0;
    for (double p : frames) {
        // A factor of 1e-3 in power is 30 dB. Pauses fall below it and do not pull the mean down,
        // which would make the added noise too soft. The loudest frame passes its own test, so
        // count is at least 1.
        if (p >= loudest * 1e-3) {
            sum += p;
            ++count;
        }
    }
    return sum / count;
}

// ---- Output -------------------------------------------------------------------------------

void writeWav(const fs::path& path, const Samples& samples) {
    std::ofstream out(path, std::ios::binary);
    // The bytes are written as they lie in memory, which is the order WAV requires on a
    // little-endian machine.
    auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    const std::uint32_t bytes = std::uint32_t(samples.size() * 2);
    out.write("RIFF", 4);
    // This size counts what follows the field itself: 36 more header bytes and the samples.
    u32(36 + bytes);
    out.write("WAVEfmt ", 8);
    // The format block is 16 bytes long: PCM (1), one channel, the sample rate, bytes per second
    // (32000), bytes per sample (2) and bits per sample (16).
    u32(16);
    u16(1);
    u16(1);
    u32(rate);
    u32(rate * 2);
    u16(2);
    u16(16);
    out.write("data", 4);
    u32(bytes);
    // Speech plus noise can exceed 16 bits. Clamping turns 40000 into 32767, where a plain
    // conversion would wrap it to a negative value and be heard as a click.
    for (float s : samples)
        u16(std::uint16_t(std::int16_t(std::clamp(std::lround(s), -32768L, 32767L))));
}

// ---- What is said -------------------------------------------------------------------------

struct Phrase {
    std::string text;
    std::string expected;
};

// File names are built from these texts through slug, so two phrases that differ only in
// punctuation or case would overwrite each other's clips.
const std::vector<Phrase> wakePhrases = {
    {"hey pelu", "wake"},
    {"hey pelu, what's my A I doing", "status"},
    {"hey pelu, deny", "deny"},
    {"hey pelu, status", "status"},
};

const std::vector<std::string> nearMisses = {
    "hey peru",  "hey bella", "hey paul",  "hey pillow",
    "hey hello", "hey pedro", "hey, blue", "a pearl",
};

// Ordinary reading, written for this set; a few words on purpose sound a little like the name.
const std::vector<std::string> reading = {
    "The morning was cold, and the market had only just opened when we arrived. The baker was "
    "still carrying trays of bread from the back of his van, and a woman in a yellow coat was "
    "arranging apples in careful rows. Hey, she called to a boy on a bicycle, mind the crates. "
    "He laughed, waved, and rode on toward the river.",
    "Most people think a garden needs a great deal of work, but the truth is simpler. Good soil, "
    "enough water, and a little patience will do more than any clever tool. Plant what grows "
    "well where you live, and let the rest go. A pale blue flower in the right corner is worth "
    "more than a row of plants that struggle all summer.",
    "When my grandfather moved to the city, he brought one suitcase and a pillow his mother had "
    "sewn. He found work in a factory that made parts for radios, and in the evenings he studied "
    "English from a book he bought for a few coins. Years later he still kept that book on the "
    "shelf beside his bed, its pages soft and yellow with age.",
    "The meeting started late because the projector would not turn on. Paul tried three different "
    "cables before someone noticed that the wall switch was off. After that the slides went "
    "quickly: sales were up a little, costs were down a little, and everyone agreed that the new "
    "office should have more windows and fewer chairs.",
    "Rain had been falling since noon, and the streets were full of people hurrying home with "
    "their collars turned up. In the small cafe on the corner, a fellow with a newspaper ordered "
    "a second cup of tea and settled in to wait it out. The waiter, who knew him well, brought a "
    "slice of lemon cake without being asked.",
    "To make a simple soup, start by cutting an onion and two carrots into small pieces. Warm a "
    "spoonful of oil in a heavy pot and let the vegetables soften slowly. Add a handful of "
    "lentils, a pinch of salt, and enough water to cover everything twice over. Let it bubble "
    "gently for half an hour, then taste and adjust.",
    "The old lighthouse stands at the end of a narrow path that climbs above the bay. Nobody has "
    "kept the lamp for forty years, but on clear nights the town still lights it for visitors. "
    "From the top you can see the fishing boats coming back, one by one, their small lights "
    "rocking below you on the dark water.",
    "Learning to play the piano as an adult is humbling. Your hands know what they want to do, "
    "but they refuse to do it at the same time. The first weeks are all scales and simple tunes, "
    "and progress feels painfully slow. Then one evening a piece you have practised a hundred "
    "times suddenly flows, and you remember why you began.",
    "The train to the coast leaves every hour from the second platform. It stops at every small "
    "village on the way, and the journey takes longer than driving, but nobody seems to mind. "
    "Families bring sandwiches and flasks of coffee, children press their faces to the glass, "
    "and the conductor greets most passengers by name.",
    "Our neighbour keeps bees in three white boxes at the bottom of her garden. In the summer she "
    "sells jars of honey from a table by the gate, with a tin for the money and a handwritten "
    "sign. She says the bees are calmer than people think, as long as you move slowly and never "
    "stand in front of the hive on a hot afternoon.",
    "Hello again, and thank you for joining us for the second part of the evening. Before we "
    "begin, a few notes about the programme. The interval will be about fifteen minutes, and "
    "drinks are served in the hall downstairs. Please switch off your phones, and enjoy the "
    "music.",
    "The valley below the farm floods almost every spring, when the snow on the hills melts all "
    "at once. The farmer has learned to move his sheep to the upper field in March and to keep "
    "the tractor on the road. By May the water is gone, the grass comes back greener than ever, "
    "and the lambs are old enough to run.",
};

// One utterance before any noise or padding. main keeps all of them in memory, because each is
// mixed under several conditions and the reading clips also supply the babble.
struct Clip {
    // Only the stem of the name; the folder, the noise condition and .wav are added when a mix is
    // written.
    std::string file;
    std::string half;
    std::string voice;
    std::string speed;
    std::string kind;
    std::string expected;
    std::string text;
    Samples speech;
};

} // namespace

// Everything is spoken first, since the babble for one half needs the readings of the other;
// mixing and writing follow. With 14 voices, 280 short clips under 7 conditions and 14 readings
// under 2 make 1988 files.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    const fs::path folder = argv[1];
    // Creates the target folder as well if needed. Existing folders are no error, and files of the
    // same name are overwritten.
    fs::create_directories(folder / "clips");
    Speaker speaker;
    if (!speaker.ok()) {
        std::fprintf(stderr, "espeak-ng or flite is not installed\n");
        return 1;
    }

    const std::vector<std::pair<std::string, double>> wpm = {
        {"140", 140}, {"175", 175}, {"210", 210}};
    // The factors match the rates above relative to 175 words per minute: 175 / 140 = 1.25 and 175
    // / 210 is about 0.83.
    const std::vector<std::pair<std::string, double>> stretch = {
        {"slow", 1.25}, {"normal", 1.0}, {"fast", 0.83}};
    // The order matters: the first four voices of each half become the babble talkers, and moving
    // an entry also changes the random noise of the clips after it.
    const std::vector<Voice> voices = {
        {"espeak:en-us", true, wpm},      {"espeak:en-gb", true, wpm},
        {"espeak:en-gb-x-rp", true, wpm}, {"espeak:en+f3", true, wpm},
        {"espeak:en+m7", true, wpm},      {"flite:kal", true, stretch},
        {"flite:awb", true, stretch},     {"espeak:en-gb-scotland", false, wpm},
        {"espeak:en-029", false, wpm},    {"espeak:en-us-nyc", false, wpm},
        {"espeak:en+f2", false, wpm},     {"espeak:en-gb-x-gbclan+m3", false, wpm},
        {"flite:rms", false, stretch},    {"flite:slt", false, stretch},
    };

    std::vector<Clip> clips;
    // Lowercases letters and digits and turns each run of other characters into one hyphen, with
    // none at either end: "hey pelu, deny" becomes "hey-pelu-deny" and "espeak:en+f2" becomes
    // "espeak-en-f2".
    auto slug = [](std::string text) {
        std::string out;
        for (char c : text) {
            // The cast is needed because isalnum and tolower are undefined for negative values,
            // which a plain char can hold.
            if (std::isalnum(static_cast<unsigned char>(c)))
                out += char(std::tolower(static_cast<unsigned char>(c)));
            else if (!out.empty() && out.back() != '-')
                out += '-';
        }
        while (!out.empty() && out.back() == '-')
            out.pop_back();
        return out;
    };
    for (const Voice& voice : voices) {
        const std::string half = voice.heldOut ? "held" : "tune";
        const std::string voiceSlug = slug(voice.name);
        for (const auto& [label, speed] : voice.speeds) {
            for (const Phrase& phrase : wakePhrases)
                clips.push_back({voiceSlug + "_" + label + "_" + slug(phrase.text), half,
                                 voice.name, label, "wake", phrase.expected, phrase.text,
                                 speaker.say(voice.name, speed, phrase.text)});
        }
        // Near misses and reading at the middle speed.
        const auto& [label, speed] = voice.speeds[1];
        for (const std::string& text : nearMisses)
            clips.push_back({voiceSlug + "_" + label + "_near_" + slug(text), half, voice.name,
                             label, "near", "none", text, speaker.say(voice.name, speed, text)});
        // The paragraphs are joined into one long clip, each followed by 0.6 s of silence (9600
        // samples). Those pauses are digital zeros, so speechPower leaves them out.
        Samples all;
        for (const std::string& paragraph : reading) {
            Samples said = speaker.say(voice.name, speed, paragraph);
            all.insert(all.end(), said.begin(), said.end());
            all.insert(all.end(), std::size_t(0.6 * rate), 0.0f);
        }
        clips.push_back({voiceSlug + "_" + label + "_reading", half, voice.name, label, "reading",
                         "none", "(ordinary reading)", std::move(all)});
        std::fprintf(stderr, "said %s\n", voice.name.c_str());
    }

    // Babble: four talkers of the tuning half for held-out clips and four of the held-out
    // half for tuning clips, each reading the text from a different place, at equal loudness.
    std::map<std::string, Samples> babble;
    // The key is the half of the clips that will receive the babble, so the talkers are taken from
    // clips whose half differs from it.
    for (const std::string half : {"held", "tune"}) {
        Samples sum;
        int talkers = 0;
        for (const Clip& clip : clips) {
            if (clip.kind != "reading" || clip.half == half || talkers == 4)
                continue;
            const Samples& s = clip.speech;
            // Brings each talker to a speech power of about 1, so that none dominates. The lower
            // bound of 1.0 avoids dividing by zero when a clip is silent.
            const double gain = 1 / std::sqrt(std::max(1.0, speechPower(s)));
            // The talkers start 0, 1/4, 1/2 and 3/4 of the way into their own clip. Multiplying
            // before dividing matters: talkers / 4 alone would be 0 for all four.
            const std::size_t offset = s.size() * std::size_t(talkers) / 4;
            // The first talker sets the length of the babble. A shorter clip starts over through
            // the modulo below, and a longer one is used in part.
            if (sum.empty())
                sum.assign(s.size(), 0);
            for (std::size_t i = 0; i < sum.size(); ++i)
                sum[i] += float(gain * s[(i + offset) % s.size()]);
            ++talkers;
        }
        babble[half] = std::move(sum);
    }

    // A fixed seed, so a rerun with the same library draws the same noise. All clips share the
    // generator, so adding or reordering clips or conditions changes the noise of those that
    // follow.
    std::mt19937 random(29);
    std::ofstream manifest(folder / "manifest.tsv");
    manifest << "file\thalf\tvoice\tspeed\tkind\tnoise\tsnr\texpected\ttext\n";
    // The 0 beside "clean" is not used as a ratio; such clips are listed with 99 in the manifest.
    const std::vector<std::pair<std::string, double>> conditions = {
        {"clean", 0},  {"white", 20}, {"pink", 20},  {"babble", 20},
        {"white", 10}, {"pink", 10},  {"babble", 10}};
    // Clean clips get random values of at most 8 steps out of 32767, so their silent stretches are
    // not exact zeros.
    std::uniform_int_distribution<int> faint(-8, 8);
    for (const Clip& clip : clips) {
        // A second of room before the speech and two after it.
        Samples base(std::size_t(1.0 * rate), 0.0f);
        // With the padding, a phrase of one second becomes 16000 + 16000 + 32000 = 64000 samples,
        // or 4 s.
        base.insert(base.end(), clip.speech.begin(), clip.speech.end());
        base.insert(base.end(), std::size_t(2.0 * rate), 0.0f);
        const double speech = speechPower(clip.speech);
        for (const auto& [noise, snr] : conditions) {
            // Reading is measured clean and in 10 dB pink noise only.
            if (clip.kind == "reading" && noise != "clean" && !(noise == "pink" && snr == 10))
                continue;
            // Each condition starts from a fresh copy, otherwise the noises would add up from one
            // file to the next.
            Samples mixed = base;
            if (noise == "clean") {
                for (float& s : mixed)
                    s += float(faint(random));
            } else {
                // Babble starts out empty here and is filled below from the prepared recording.
                Samples n = noise == "white"  ? whiteNoise(mixed.size(), random)
                            : noise == "pink" ? pinkNoise(mixed.size(), random)
                                              : Samples();
                if (noise == "babble") {
                    const Samples& b = babble[clip.half];
                    // A random starting point gives different clips different stretches of the
                    // same babble, and the modulo wraps round at its end.
                    const std::size_t start =
                        std::uniform_int_distribution<std::size_t>(0, b.size() - 1)(random);
                    n.resize(mixed.size());
                    for (std::size_t i = 0; i < n.size(); ++i)
                        n[i] = b[(start + i) % b.size()];
                }
                // Chosen so that speech power divided by scaled noise power equals 10^(snr/10).
                // With speech at 1000000, noise at 1 and 20 dB, the gain is sqrt(1000000 / 100) =
                // 100, which puts the noise at 10000, a hundredth of the speech.
                const double gain = std::sqrt(speech / power(n) / std::pow(10.0, snr / 10));
                for (std::size_t i = 0; i < mixed.size(); ++i)
                    mixed[i] += float(gain * n[i]);
            }
            const std::string condition =
                noise == "clean" ? "clean" : noise + std::to_string(int(snr));
            // The path is relative to the folder and goes into the manifest in that form, so the
            // whole set can be moved.
            const std::string file = "clips/" + clip.file + "_" + condition + ".wav";
            writeWav(folder / file, mixed);
            // The fields have to follow the order of the header line written above. Nothing is
            // quoted, so a text containing a tab or a line break would break its row.
            manifest << file << '\t' << clip.half << '\t' << clip.voice << '\t' << clip.speed
                     << '\t' << clip.kind << '\t' << noise << '\t' << (noise == "clean" ? 99 : snr)
                     << '\t' << clip.expected << '\t' << clip.text << '\n';
        }
    }
    std::fprintf(stderr, "wrote %s\n", (folder / "manifest.tsv").c_str());
    return 0;
}
