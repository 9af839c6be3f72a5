// What one hook event costs the app with many sessions on the board: the real model (core::Pelu)
// with the receivers the app wires to its board changes (the orb's overlay with its transition
// bubbles and sessions card, the tray label), fed events through Pelu::handle, the path every
// event from the hook server takes. The socket and the JSON before it cost the same whatever the
// board holds, so they are left out: what is measured is the part that may grow with the board.
//
// Boards of 1, 100 and 1,000 sessions are built side by side and measured in turns, round after
// round, so a busy machine slows all of them alike; each figure is the median over the rounds of
// the process's CPU time per event. The face asks the model for its inputs on every frame: that
// cost is printed too, per frame.
//
// Usage: bench_board_events [--rounds N] [--events N] [--large N] [--settings]
//   --large     the size of the board measured for information (1,000; 0 leaves it out).
//   --settings  also keeps the settings view (the tray window's content) alive, as the app does
//               once the tray window has been opened.
// Target: CPU per event with 100 sessions at most 1.5 x that with one session.
#include "app/MenuLabel.h"
#include "core/OrbVisibility.h"
#include "core/Pelu.h"
#include "orb/OrbGeometry.h"
#include "orb/OrbOverlay.h"
#include "support/FakeScheduler.h"
#include "support/TempDir.h"
#include "windows/SettingsView.h"

#include <QApplication>
#include <QLoggingCategory>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using namespace pelu;

namespace {

constexpr double targetRatio = 1.5;

double cpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

const bridge::ToolCall bash{"Bash", "make test", {}, {}, "make test"};
const bridge::ToolCall edit{"Edit", "src/main.cpp", {}, "/work/p/src/main.cpp", {}};

// One board of `sessions` sessions, the model that owns it and the app's receivers.
class Board {
public:
    Board(int sessions, bool settings) : sessions_(sessions) {
        core::PeluServices services;
        services.now = [this] { return clock_; };
        services.loginItemEnabled = [] { return false; };
        services.localBrainAvailable = [] { return false; };
        services.readAPIKey = [](auto done) { done(std::nullopt); };
        pelu_ = std::make_unique<core::Pelu>(std::move(services));
        overlay_ = std::make_unique<orb::OrbOverlay>(*pelu_, geometry_, [](QSize) {});
        // A bubble's clearing timer is the same for any board; the bench never runs one.
        overlay_->setScheduler(std::make_shared<test::RecordingScheduler>());
        label_ = std::make_unique<app::MenuLabel>(*pelu_);
        if (settings)
            settings_ = std::make_unique<windows::SettingsView>(*pelu_, visibility_,
                                                                windows::SettingsView::Shell{});
        // Every session has started and finished a turn, so what one session's turn changes in
        // the tray and on the face is the same on any board.
        for (int i = 0; i < sessions; ++i) {
            send(i, {bridge::HookEvent::SessionStarted{}});
            send(i, {bridge::HookEvent::PromptSubmitted{}});
            send(i, {bridge::HookEvent::TurnFinished{"Done."}});
        }
        settle();
    }

    // CPU seconds per event over `count` events: sessions take turns, each running a turn of
    // tools, a question for the user and the end of the turn.
    double measure(int count) {
        const double start = cpuSeconds();
        for (int i = 0; i < count; ++i) {
            const int session = next_ % sessions_;
            send(session, nextEvent(step_));
            ++step_;
            if (step_ % 8 == 0)
                ++next_;
            settle();
        }
        return (cpuSeconds() - start) / count;
    }

    // CPU seconds per call of the face's inputs, as each frame asks for them.
    double measureFace(int count) {
        double sum = 0;
        const double start = cpuSeconds();
        for (int i = 0; i < count; ++i)
            sum += overlay_->faceParameters(clock_).look.x();
        const double spent = cpuSeconds() - start;
        sink_ += sum;
        return spent / count;
    }

    double sink() const { return sink_; }

private:
    // What the event loop does after an event: posted events, and widgets deleted later.
    static void settle() {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    static bridge::HookEvent nextEvent(long step) {
        switch (step % 8) {
        case 0:
            return {bridge::HookEvent::PromptSubmitted{}};
        case 1:
        case 2:
            return {bridge::HookEvent::ToolFinished{bash}};
        case 3:
            return {bridge::HookEvent::ToolFinished{edit}};
        case 4:
            return {bridge::HookEvent::AttentionNeeded{"Claude needs your input"}};
        case 5:
            return {bridge::HookEvent::PromptSubmitted{}};
        case 6:
            return {bridge::HookEvent::ToolFinished{edit}};
        default:
            return {bridge::HookEvent::TurnFinished{"All tests pass."}};
        }
    }

    void send(int session, bridge::HookEvent event) {
        clock_ += std::chrono::milliseconds(1);
        bridge::HookEnvelope envelope;
        envelope.session = {"session-" + std::to_string(session) + "-4f7c2a9e-8b1d",
                            bridge::Agent::claude};
        envelope.cwd = "/work/project-" + std::to_string(session);
        envelope.event = std::move(event);
        pelu_->handle(envelope);
    }

    int sessions_;
    bridge::TimePoint clock_ = bridge::timeFromSeconds(1'800'000'000);
    std::unique_ptr<core::Pelu> pelu_;
    orb::OrbGeometry geometry_;
    core::OrbVisibility visibility_;
    std::unique_ptr<orb::OrbOverlay> overlay_;
    std::unique_ptr<app::MenuLabel> label_;
    std::unique_ptr<windows::SettingsView> settings_;
    long step_ = 0;
    long next_ = 0;
    double sink_ = 0;
};

} // namespace

int main(int argc, char** argv) {
    int rounds = 9;
    int events = 2000;
    int large = 1000;
    bool settings = false;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--rounds") && i + 1 < argc) {
            rounds = std::max(1, std::atoi(argv[++i]));
        } else if (!std::strcmp(argv[i], "--events") && i + 1 < argc) {
            events = std::max(1, std::atoi(argv[++i]));
        } else if (!std::strcmp(argv[i], "--large") && i + 1 < argc) {
            large = std::max(0, std::atoi(argv[++i]));
        } else if (!std::strcmp(argv[i], "--settings")) {
            settings = true;
        } else {
            std::fprintf(stderr, "usage: %s [--rounds N] [--events N] [--large N] [--settings]\n",
                         argv[0]);
            return 2;
        }
    }

    // A home of its own: the model reads and writes its user defaults there.
    test::TempDir home;
    for (const char* folder : {"home", "config", "runtime"})
        std::filesystem::create_directories(home.path() / folder);
    std::filesystem::permissions(home.path() / "runtime", std::filesystem::perms::owner_all);
    setenv("HOME", (home.path() / "home").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home.path() / "config").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (home.path() / "runtime").c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    // A log line per event costs the same for any board, and what it costs depends on where
    // stderr goes: the lines are left out so they cannot hide a cost that grows.
    QLoggingCategory::setFilterRules(QStringLiteral("dev.pelu.*=false"));

    std::vector<int> sizes{1, 100};
    if (large > 0)
        sizes.push_back(large);
    std::vector<std::unique_ptr<Board>> boards;
    for (int size : sizes)
        boards.push_back(std::make_unique<Board>(size, settings));
    // A board of 1,000 costs ten times more per event at worst: fewer events keep rounds short.
    const auto eventsFor = [events](int size) { return size >= 1000 ? events / 10 : events; };
    for (size_t b = 0; b < boards.size(); ++b)
        boards[b]->measure(eventsFor(sizes[b]) / 4 + 1);

    std::vector<std::vector<double>> perEvent(boards.size()), perFrame(boards.size());
    for (int round = 0; round < rounds; ++round) {
        for (size_t b = 0; b < boards.size(); ++b) {
            perEvent[b].push_back(boards[b]->measure(eventsFor(sizes[b])));
            perFrame[b].push_back(boards[b]->measureFace(2000));
        }
    }

    std::printf("board events through the model and the app's receivers%s; %d rounds, median\n",
                settings ? " (settings view alive)" : "", rounds);
    std::printf("%10s %16s %16s\n", "sessions", "us per event", "us per frame");
    std::vector<double> eventMedians, frameMedians;
    for (size_t b = 0; b < boards.size(); ++b) {
        eventMedians.push_back(median(perEvent[b]) * 1e6);
        frameMedians.push_back(median(perFrame[b]) * 1e6);
        std::printf("%10d %16.2f %16.3f\n", sizes[b], eventMedians.back(), frameMedians.back());
    }
    const double ratio = eventMedians[1] / eventMedians[0];
    std::printf("per event, 100 sessions / 1 session: ratio %.2f (target <= %.1f): %s\n", ratio,
                targetRatio, ratio <= targetRatio ? "holds" : "misses");
    if (large > 0)
        std::printf("per event, %d sessions / 1 session: ratio %.2f (for information)\n", large,
                    eventMedians[2] / eventMedians[0]);
    std::printf("face inputs per frame, 100 sessions / 1 session: ratio %.2f (for information)\n",
                frameMedians[1] / frameMedians[0]);
    return boards.front()->sink() == 12345.678 ? 1 : 0;
}
