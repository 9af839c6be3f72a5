// pelu-panel-probe: the orb's panel as the application shows it, for the real-window tests.
//
// It builds the model and the panel controller, fits the panel to the overlay and shows it. On
// standard output, one line each:
//   window 0x<id>                                  once the panel is shown
//   sides left=<0|1> below=<0|1> centre=<x>,<y>    after every change of the orb's geometry
//   press <x>,<y>                                  for every mouse press the panel receives
// It quits on SIGTERM, or after --seconds N (30 by default).
//
// For looking at the faces: --state idle|busy|typing|alert|happy|asleep|listening puts the model
// in that state (through the same hook events agents send), --bubble TEXT has the orb say
// something, and --screenshot FILE saves the screen around the panel as a PNG after
// --shot-after seconds (1 by default) and quits. The character is the user default "avatar".
//
// For measuring the sessions card: --sessions N puts N working sessions on the board (after the
// state), --open-sessions opens the sessions card as a click on the orb does, and
// --board-changes K changes the board K times (a tool finishing in one session after another)
// with the card closed and then open, and prints the CPU time each change cost, repaints
// included:
//   board-change sessions=<N> closed=<µs> open=<µs>
// then quits. --spaced-changes K changes the board K times with the card open, each far enough
// from the last that the card shows it on its own, and prints what each cost:
//   spaced-change sessions=<N> open=<µs>
#include "core/Pelu.h"
#include "orb/OrbGeometry.h"
#include "orb/OrbOverlay.h"
#include "orb/OrbPanel.h"
#include "orb/OrbPanelController.h"
#include "orb/SessionsCard.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QPixmap>
#include <QScreen>
#include <QSocketNotifier>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

using namespace pelu;

namespace {

int signalPipe[2] = {-1, -1};

void onTerminate(int) {
    const char byte = 1;
    const int saved = errno;
    [[maybe_unused]] ssize_t n = ::write(signalPipe[1], &byte, 1);
    errno = saved;
}

class PressReporter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonPress) {
            const QPointF at = static_cast<QMouseEvent*>(event)->globalPosition();
            std::printf("press %d,%d\n", qRound(at.x()), qRound(at.y()));
            std::fflush(stdout);
        }
        return QObject::eventFilter(watched, event);
    }
};

// Sends `value` as the hook of session `id` would, from the project folder `cwd`.
void sendEvent(core::Pelu& pelu, bridge::HookEvent::Value value, const std::string& id = "s1",
               const std::string& cwd = "/home/me/api") {
    bridge::HookEnvelope envelope;
    envelope.session = bridge::SessionID{id, bridge::Agent::claude};
    envelope.cwd = cwd;
    envelope.event.value = std::move(value);
    pelu.handle(envelope);
}

// A tool that has just run: each step another command.
bridge::HookEvent::ToolFinished toolRun(int step) {
    return {bridge::ToolCall{"Bash", "npm test -- step " + std::to_string(step)}};
}

std::string sessionName(int i) {
    return "s" + std::to_string(i + 1);
}

double cpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// Puts the model into one of the states worth looking at.
void enter(core::Pelu& pelu, const std::string& state, bridge::Seconds& clockShift) {
    using bridge::HookEvent;
    auto event = [&](HookEvent::Value value) { sendEvent(pelu, std::move(value)); };
    if (state == "busy" || state == "typing") {
        pelu.setTypingOn(state == "typing");
        event(HookEvent::PromptSubmitted{});
    } else if (state == "alert") {
        event(HookEvent::AttentionNeeded{"Claude needs your permission"});
    } else if (state == "happy") {
        event(HookEvent::TurnFinished{});
    } else if (state == "asleep") {
        clockShift = bridge::Seconds(200); // three minutes without anything happening
    } else if (state == "listening") {
        pelu.setListening(true);
    }
}

} // namespace

int main(int argc, char** argv) {
    int seconds = 30;
    std::string state = "idle", bubble, screenshot;
    double shotAfter = 1;
    int sessions = 0, boardChanges = 0, spacedChanges = 0, dotFrames = 0, compareRounds = 3;
    double compareSeconds = 0;
    bool openSessions = false;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--open-sessions")
            openSessions = true;
    }
    for (int i = 1; i + 1 < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--seconds")
            seconds = std::atoi(argv[i + 1]);
        else if (option == "--state")
            state = argv[i + 1];
        else if (option == "--bubble")
            bubble = argv[i + 1];
        else if (option == "--screenshot")
            screenshot = argv[i + 1];
        else if (option == "--shot-after")
            shotAfter = std::atof(argv[i + 1]);
        else if (option == "--sessions")
            sessions = std::max(std::atoi(argv[i + 1]), 0);
        else if (option == "--board-changes")
            boardChanges = std::max(std::atoi(argv[i + 1]), 0);
        else if (option == "--spaced-changes")
            spacedChanges = std::max(std::atoi(argv[i + 1]), 0);
        else if (option == "--compare-card")
            compareSeconds = std::atof(argv[i + 1]);
        else if (option == "--rounds")
            compareRounds = std::max(std::atoi(argv[i + 1]), 1);
        else if (option == "--dot-frames")
            dotFrames = std::max(std::atoi(argv[i + 1]), 0);
    }
    if (pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        return 1;
    }
    std::signal(SIGTERM, onTerminate);

    QApplication app(argc, argv);
    QSocketNotifier terminate(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&terminate, &QSocketNotifier::activated, &app, &QApplication::quit);
    QTimer::singleShot(seconds * 1000, &app, &QApplication::quit);

    bridge::Seconds clockShift{0};
    core::PeluServices services;
    services.now = [&clockShift] {
        return bridge::Clock::now() +
               std::chrono::duration_cast<bridge::Clock::duration>(clockShift);
    };
    core::Pelu pelu(std::move(services));
    orb::OrbPanelController controller(pelu);
    orb::OrbPanel& panel = controller.panel();
    orb::OrbGeometry& geometry = controller.geometry();

    // One line per batch of changes: a flip changes both sides and the frame at once.
    bool pending = false;
    auto report = [&] {
        pending = false;
        const QPointF centre = geometry.center();
        std::printf("sides left=%d below=%d centre=%d,%d\n", geometry.cardOnLeft() ? 1 : 0,
                    geometry.cardBelow() ? 1 : 0, qRound(centre.x()), qRound(centre.y()));
        std::fflush(stdout);
    };
    auto schedule = [&] {
        if (!pending) {
            pending = true;
            QTimer::singleShot(0, &app, report);
        }
    };
    QObject::connect(&geometry, &orb::OrbGeometry::centerChanged, &app, schedule);
    QObject::connect(&geometry, &orb::OrbGeometry::cardOnLeftChanged, &app, schedule);
    QObject::connect(&geometry, &orb::OrbGeometry::cardBelowChanged, &app, schedule);

    controller.resize(controller.hosting()->sizeHint());
    panel.show();
    report();
    PressReporter presses;
    panel.windowHandle()->installEventFilter(&presses);
    std::printf("window 0x%llx\n", static_cast<unsigned long long>(panel.winId()));
    std::fflush(stdout);

    enter(pelu, state, clockShift);
    for (int i = 0; i < sessions; ++i) {
        const std::string project = "/home/me/project-" + std::to_string(i + 1);
        sendEvent(pelu, bridge::HookEvent::PromptSubmitted{}, sessionName(i), project);
        sendEvent(pelu, toolRun(0), sessionName(i), project);
    }
    if (openSessions)
        controller.hosting()->poke();
    if (compareSeconds > 0) {
        // Rounds of the card closed, then open, each measured after a settling second; the CPU
        // time of the whole process (all threads) over the wall time of each.
        struct Phase {
            bool open;
            std::vector<double> shares;
        };
        static Phase phases[2] = {{false, {}}, {true, {}}};
        static int round = 0, phase = 0;
        static double cpuStart = 0;
        static QElapsedTimer wall;
        static std::function<void()> step;
        step = [&] {
            Phase& now = phases[phase];
            if (controller.hosting()->showSessions() != now.open)
                controller.hosting()->poke();
            QTimer::singleShot(1000, &app, [&] {
                cpuStart = cpuSeconds();
                wall.start();
                QTimer::singleShot(static_cast<int>(compareSeconds * 1000), &app, [&] {
                    const double share = 100 * (cpuSeconds() - cpuStart) /
                                         (static_cast<double>(wall.nsecsElapsed()) / 1e9);
                    phases[phase].shares.push_back(share);
                    phase = 1 - phase;
                    if (phase == 0 && ++round == compareRounds) {
                        auto median = [](std::vector<double> v) {
                            std::sort(v.begin(), v.end());
                            const size_t n = v.size();
                            return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
                        };
                        for (const Phase& each : phases) {
                            std::printf("card %s median=%.2f runs=", each.open ? "open" : "closed",
                                        median(each.shares));
                            for (double v : each.shares)
                                std::printf(" %.2f", v);
                            std::printf("\n");
                        }
                        std::fflush(stdout);
                        app.quit();
                        return;
                    }
                    step();
                });
            });
        };
        QTimer::singleShot(1500, &app, [] { step(); });
    }
    if (dotFrames > 0 && sessions > 0) {
        // N frames of the sessions card's dots, each with its repaint, once the card is open.
        QTimer::singleShot(2500, &app, [&] {
            auto* card = qobject_cast<orb::SessionsCard*>(controller.hosting()->card());
            if (!card) {
                std::printf("dot-frame none\n");
                app.quit();
                return;
            }
            const double start = cpuSeconds();
            for (int k = 0; k < dotFrames; ++k) {
                card->tick();
                QCoreApplication::processEvents();
            }
            std::printf("dot-frame sessions=%d %.0f\n", sessions,
                        (cpuSeconds() - start) / dotFrames * 1e6);
            std::fflush(stdout);
            app.quit();
        });
    }
    if (boardChanges > 0 && sessions > 0) {
        // K changes, each with its repaint, after the panel has settled: first with the card
        // closed, then with it open.
        int step = 0;
        auto perChange = [&] {
            const double start = cpuSeconds();
            for (int k = 0; k < boardChanges; ++k, ++step) {
                const int i = step % sessions;
                sendEvent(pelu, toolRun(step + 1), sessionName(i),
                          "/home/me/project-" + std::to_string(i + 1));
                QCoreApplication::processEvents();
            }
            return (cpuSeconds() - start) / boardChanges * 1e6;
        };
        QTimer::singleShot(1500, &app, [&] {
            if (controller.hosting()->showSessions())
                controller.hosting()->poke();
            QTimer::singleShot(1000, &app, [&] {
                const double closed = perChange();
                controller.hosting()->poke();
                QTimer::singleShot(1500, &app, [&, closed] {
                    const double open = perChange();
                    std::printf("board-change sessions=%d closed=%.0f open=%.0f\n", sessions,
                                closed, open);
                    std::fflush(stdout);
                    app.quit();
                });
            });
        });
    }
    if (spacedChanges > 0 && sessions > 0) {
        // Each change on its own, after the card's pace has run out: the CPU time from the change
        // to its repaint, the quiet time between changes left out.
        static std::function<void(int)> next;
        static double spent = 0;
        next = [&](int k) {
            if (k == spacedChanges) {
                std::printf("spaced-change sessions=%d open=%.0f\n", sessions,
                            spent / spacedChanges * 1e6);
                std::fflush(stdout);
                app.quit();
                return;
            }
            const int i = k % sessions;
            const double start = cpuSeconds();
            sendEvent(pelu, toolRun(k + 1), sessionName(i),
                      "/home/me/project-" + std::to_string(i + 1));
            QCoreApplication::processEvents();
            spent += cpuSeconds() - start;
            QTimer::singleShot(orb::OrbOverlay::sessionsCardPace + 50, &app,
                               [k] { next(k + 1); });
        };
        QTimer::singleShot(1500, &app, [&] {
            if (!controller.hosting()->showSessions())
                controller.hosting()->poke();
            QTimer::singleShot(1500, &app, [] { next(0); });
        });
    }
    if (!bubble.empty())
        controller.hosting()->show({bubble, bridge::OrbMood::idle});
    if (!screenshot.empty()) {
        QTimer::singleShot(static_cast<int>(shotAfter * 1000), &app, [&] {
            const QRect around = panel.geometry().adjusted(-20, -20, 20, 20);
            const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(
                0, around.x(), around.y(), around.width(), around.height());
            std::printf("screenshot %s %s\n", screenshot.c_str(),
                        shot.save(QString::fromStdString(screenshot)) ? "saved" : "failed");
            std::fflush(stdout);
            app.quit();
        });
    }

    const int result = app.exec();
    ::close(signalPipe[0]);
    ::close(signalPipe[1]);
    return result;
}
