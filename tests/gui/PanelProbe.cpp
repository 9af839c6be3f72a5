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
#include "core/Pelu.h"
#include "orb/OrbGeometry.h"
#include "orb/OrbOverlay.h"
#include "orb/OrbPanel.h"
#include "orb/OrbPanelController.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPixmap>
#include <QScreen>
#include <QSocketNotifier>
#include <QTimer>
#include <QWindow>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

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

// Puts the model into one of the states worth looking at.
void enter(core::Pelu& pelu, const std::string& state, bridge::Seconds& clockShift) {
    using bridge::HookEvent;
    auto event = [&](HookEvent::Value value) {
        bridge::HookEnvelope envelope;
        envelope.session = bridge::SessionID{"s1", bridge::Agent::claude};
        envelope.cwd = "/home/me/api";
        envelope.event.value = std::move(value);
        pelu.handle(envelope);
    };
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
    }
    if (pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        return 1;
    }
    std::signal(SIGTERM, onTerminate);

    orb::OrbPanel::prepareProcess();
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
