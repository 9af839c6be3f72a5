// What one display frame of the orb costs: builds a face's layers and paints them with one
// reused FacePainter into one reused 84 × 84 image (1.5 × the 56-pixel face, at the given
// device-pixel ratio), the way the orb's paint event does 60 times a second. The warm-up frames
// fill the painter's soft-layer cache; the measured frames follow them, t advancing by 1/60 s.
// While typing or listening the eyes look where the overlay has them look.
//
// With --widget it drives a shown FaceWidget instead, as its frame timer does: each frame the
// clocks move on by 1/60 s, the widget advances (takes the face's inputs, plays its transitions,
// builds the layers, hands them to its drawing task), the frame is drawn and the widget paints
// it. The main thread's share is what the widget costs the application's own thread.
//
// Run: cmake --build --preset default --target bench_face_frame &&
//      build/default/bench/bench_face_frame [--avatar orb|cube] [--mood idle|busy|alert|happy]
//      [--typing] [--listening] [--asleep] [--widget] [--frames N] [--ratio R] [--warmup N]
// Prints the wall-clock microseconds per frame. Under
//   valgrind --tool=callgrind --instr-atstart=no [--separate-threads=yes]
// only the measured frames are counted (bench/face-render-cost does this for every case).

#include "orb/Avatar.h"
#include "orb/FacePainter.h"
#include "orb/FaceWidget.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QThreadPool>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <sys/resource.h>
#include <vector>

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
// Without valgrind's headers the counts cannot be toggled; the wall-clock figures still work.
#define CALLGRIND_ZERO_STATS
#define CALLGRIND_START_INSTRUMENTATION
#define CALLGRIND_STOP_INSTRUMENTATION
#endif

using namespace pelu;

namespace {

struct Options {
    orb::AvatarFace face{.mood = bridge::OrbMood::busy};
    int frames = 600;
    double ratio = 2;
    int warmup = 60;
    bool widget = false;
};

// Any time about now: seconds since 2001-01-01 UTC.
constexpr double startTime = 8.5e8;
constexpr double frameSeconds = 1.0 / 60;

std::optional<bridge::OrbMood> moodFromName(std::string_view name) {
    if (name == "idle")
        return bridge::OrbMood::idle;
    if (name == "busy")
        return bridge::OrbMood::busy;
    if (name == "alert")
        return bridge::OrbMood::alert;
    if (name == "happy")
        return bridge::OrbMood::happy;
    return std::nullopt;
}

std::string_view moodName(bridge::OrbMood mood) {
    switch (mood) {
    case bridge::OrbMood::busy:
        return "busy";
    case bridge::OrbMood::alert:
        return "alert";
    case bridge::OrbMood::happy:
        return "happy";
    case bridge::OrbMood::idle:
        break;
    }
    return "idle";
}

std::optional<long> wholeNumber(const char* text, long least) {
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || value < least || value > 10'000'000)
        return std::nullopt;
    return value;
}

std::optional<Options> parse(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        if (arg == "--typing") {
            options.face.typing = true;
        } else if (arg == "--listening") {
            options.face.listening = true;
        } else if (arg == "--asleep") {
            options.face.asleep = true;
        } else if (arg == "--widget") {
            options.widget = true;
        } else if (value == nullptr) {
            return std::nullopt;
        } else if (arg == "--avatar") {
            const auto avatar = orb::avatarFromRaw(value);
            if (!avatar)
                return std::nullopt;
            options.face.avatar = *avatar;
            ++i;
        } else if (arg == "--mood") {
            const auto mood = moodFromName(value);
            if (!mood)
                return std::nullopt;
            options.face.mood = *mood;
            ++i;
        } else if (arg == "--frames" || arg == "--warmup") {
            const auto count = wholeNumber(value, arg == "--frames" ? 1 : 0);
            if (!count)
                return std::nullopt;
            (arg == "--frames" ? options.frames : options.warmup) = static_cast<int>(*count);
            ++i;
        } else if (arg == "--ratio") {
            char* end = nullptr;
            const double ratio = std::strtod(value, &end);
            if (end == value || *end != '\0' || !(ratio >= 0.5 && ratio <= 8))
                return std::nullopt;
            options.ratio = ratio;
            ++i;
        } else {
            return std::nullopt;
        }
    }
    return options;
}

// Where the overlay has the eyes look: up at the voice while listening, sweeping along the keys
// while typing. Otherwise they follow the mouse, here at rest.
QPointF look(const orb::AvatarFace& face) {
    if (face.listening)
        return {0, -0.4};
    if (face.typing) {
        const double p = 0.7 * face.t - std::floor(0.7 * face.t);
        return {p < 0.85 ? p / 0.85 * 1.2 - 0.6 : (p - 0.85) / -0.15 * 1.2 + 0.6, 0.55};
    }
    return face.look;
}

// CPU seconds used so far by the whole process: the raster engine hands wide fills to a
// thread pool, so the main thread's wall time alone understates the cost.
double processCpuSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& tv) { return double(tv.tv_sec) + double(tv.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(std::lround(p * double(values.size() - 1)));
    return values[index];
}

// What the report says of the face measured.
void describe(const Options& options, std::size_t layerCount) {
    const orb::AvatarFace& face = options.face;
    const int pixels = static_cast<int>(std::ceil(1.5 * face.size * options.ratio));
    std::printf("face %s mood %s%s%s%s, %d × %d device pixels (ratio %g), %zu layers\n",
                std::string(orb::rawValue(face.avatar)).c_str(),
                std::string(moodName(face.mood)).c_str(), face.typing ? " typing" : "",
                face.listening ? " listening" : "", face.asleep ? " asleep" : "", pixels, pixels,
                options.ratio, layerCount);
    std::printf("frames: %d measured after %d warm-up%s\n", options.frames, options.warmup,
                options.widget ? ", through a shown face widget" : "");
}

void reportTimes(const std::vector<double>& micros, double cpuMicros) {
    std::printf("us per frame: median %.1f, p90 %.1f, max %.1f\n", percentile(micros, 0.5),
                percentile(micros, 0.9), percentile(micros, 1.0));
    std::printf("cpu us per frame (all threads, user + system): %.1f, %.1f %% of one core at 60 "
                "frames per second\n",
                cpuMicros, cpuMicros * 60 / 1e4);
}

// The layers built and painted by a FacePainter of its own, on a pool thread.
int paintFrames(const Options& options, char* program) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    int qtArgc = 1;
    QGuiApplication app(qtArgc, &program);

    const double side = 1.5 * options.face.size;
    orb::FacePainter painter;
    orb::AvatarFace face = options.face;
    std::size_t layerCount = 0;

    // As the face widget does: the layers built, then the picture drawn by FacePainter::render.
    auto frame = [&](int index) {
        face.t = startTime + index * frameSeconds;
        face.look = look(face);
        const orb::FaceLayers layers = face.layers();
        layerCount = layers.size();
        const QImage image = painter.render(layers, side, options.ratio);
    };

    std::size_t cachedAfterWarmup = 0;
    // Frames that added to (or emptied) the soft-layer cache rendered a blur.
    int cacheChanges = 0;
    std::vector<double> micros(static_cast<std::size_t>(options.frames));
    double cpuMicros = 0;
    // The widget draws its frames in a task on Qt's global thread pool; so does this.
    QThreadPool::globalInstance()->start([&] {
        for (int i = 0; i < options.warmup; ++i)
            frame(i);
        cachedAfterWarmup = painter.cachedImages();
        const double cpuBefore = processCpuSeconds();
        CALLGRIND_START_INSTRUMENTATION;
        CALLGRIND_ZERO_STATS;
        for (int i = 0; i < options.frames; ++i) {
            const std::size_t before = painter.cachedImages();
            const auto start = std::chrono::steady_clock::now();
            frame(options.warmup + i);
            const auto end = std::chrono::steady_clock::now();
            micros[static_cast<std::size_t>(i)] =
                std::chrono::duration<double, std::micro>(end - start).count();
            cacheChanges += painter.cachedImages() != before ? 1 : 0;
        }
        CALLGRIND_STOP_INSTRUMENTATION;
        cpuMicros = (processCpuSeconds() - cpuBefore) * 1e6 / options.frames;
    });
    QThreadPool::globalInstance()->waitForDone();

    describe(options, layerCount);
    reportTimes(micros, cpuMicros);
    std::printf("cached images: %zu after warm-up, %zu at the end (limit %zu); %d measured frames "
                "changed the cache\n",
                cachedAfterWarmup, painter.cachedImages(), orb::FacePainter::maxCachedImages,
                cacheChanges);
    return 0;
}

// A shown face widget on hand-driven clocks, its frames advanced, drawn and painted one by one.
int widgetFrames(const Options& options, char* program) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_SCALE_FACTOR", QByteArray::number(options.ratio));
    int qtArgc = 1;
    QApplication app(qtArgc, &program);

    double seconds = startTime;
    const orb::AvatarFace inputs = options.face;
    bridge::Clocks clocks{
        // The animation clock counts from 2001-01-01, 978307200 s after the Unix epoch.
        [&seconds] { return bridge::timeFromSeconds(seconds + 978307200); },
        [&seconds] { return seconds; }};
    QWidget window;
    auto* widget = new orb::FaceWidget(
        inputs.size,
        [&inputs](bridge::TimePoint date) {
            orb::AvatarFace face = inputs;
            face.t = orb::animationTime(date);
            face.look = look(face);
            return face;
        },
        std::move(clocks), &window);
    window.show();
    // Only this loop moves the widget on: its own frame timer never gets a turn.
    auto frame = [&](int index) {
        seconds = startTime + index * frameSeconds;
        widget->advance();
        widget->finishFrame();
        widget->repaint();
    };
    for (int i = 0; i < options.warmup; ++i)
        frame(i);
    std::vector<double> micros(static_cast<std::size_t>(options.frames));
    const double cpuBefore = processCpuSeconds();
    CALLGRIND_START_INSTRUMENTATION;
    CALLGRIND_ZERO_STATS;
    for (int i = 0; i < options.frames; ++i) {
        const auto start = std::chrono::steady_clock::now();
        frame(options.warmup + i);
        const auto end = std::chrono::steady_clock::now();
        micros[static_cast<std::size_t>(i)] =
            std::chrono::duration<double, std::micro>(end - start).count();
    }
    CALLGRIND_STOP_INSTRUMENTATION;
    const double cpuMicros = (processCpuSeconds() - cpuBefore) * 1e6 / options.frames;
    describe(options, widget->frameLayers().size());
    reportTimes(micros, cpuMicros);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const std::optional<Options> parsed = parse(argc, argv);
    if (!parsed) {
        std::fprintf(stderr,
                     "usage: %s [--avatar orb|cube] [--mood idle|busy|alert|happy] [--typing] "
                     "[--listening] [--asleep] [--widget] [--frames N] [--ratio R] [--warmup N]\n",
                     argv[0]);
        return 2;
    }
    return parsed->widget ? widgetFrames(*parsed, argv[0]) : paintFrames(*parsed, argv[0]);
}
