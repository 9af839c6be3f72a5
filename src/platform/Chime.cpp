#include "platform/Chime.h"

#include "platform/Background.h"

#include <cmath>
#include <cstdint>
#include <numbers>
#include <pulse/simple.h>
#include <vector>

namespace pelu::platform {

namespace {

constexpr int chimeRate = 22'050;

// A struck glass: two high partials that die away within a tenth of a second.
std::vector<std::int16_t> chimeSamples() {
    const int count = chimeRate * 12 / 100;
    std::vector<std::int16_t> samples(count);
    for (int i = 0; i < count; ++i) {
        const double t = double(i) / chimeRate;
        const double envelope = std::exp(-t * 40) * std::min(1.0, t * 2000);
        const double tone = 0.7 * std::sin(2 * std::numbers::pi * 2093 * t) +
                            0.3 * std::sin(2 * std::numbers::pi * 4186 * t);
        samples[i] = std::int16_t(9000 * envelope * tone);
    }
    return samples;
}

} // namespace

void playChime() {
    // On the application's pool: quitting waits for the sound (a tenth of a second) to end.
    Background::run([] {
        if (Background::stopping())
            return;
        static const std::vector<std::int16_t> samples = chimeSamples();
        const pa_sample_spec format{PA_SAMPLE_S16LE, chimeRate, 1};
        int error = 0;
        pa_simple* stream = pa_simple_new(nullptr, "Pelu", PA_STREAM_PLAYBACK, nullptr, "Chime",
                                          &format, nullptr, nullptr, &error);
        if (!stream)
            return;
        pa_simple_write(stream, samples.data(), samples.size() * sizeof(std::int16_t), &error);
        pa_simple_drain(stream, &error);
        pa_simple_free(stream);
    });
}

} // namespace pelu::platform
