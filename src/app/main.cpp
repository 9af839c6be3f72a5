// Pelu: the desktop companion for coding agents.
#include "app/AppDelegate.h"
#include "orb/OrbPanel.h"
#include "platform/Log.h"
#include "platform/Process.h"
#include "platform/X11Window.h"

#include <QApplication>
#include <cstdio>

int main(int argc, char** argv) {
    using namespace pelu;
    platform::escapeLogMessages();
    platform::raiseOpenFileLimit();
    orb::OrbPanel::prepareProcess();
    // The panel needs X11 to float and be placed (Wayland sessions run it under XWayland).
    // Without any display the app still serves the agents, speaks and keeps its routines.
    bool headless = false;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        headless = !platform::x11::displayReachable();
        qputenv("QT_QPA_PLATFORM", headless ? "offscreen" : "xcb");
    }
    QApplication application(argc, argv);
    QApplication::setApplicationName("Pelu");
    QApplication::setOrganizationDomain("pelu.dev");
    QApplication::setApplicationVersion(PELU_VERSION);
    QApplication::setQuitOnLastWindowClosed(false);
    if (headless) {
        std::printf("No display: the orb is not visible; the hook server, speech and routines "
                    "run.\n");
        std::fflush(stdout);
    }

    app::AppDelegate delegate;
    delegate.startUp();
    return QApplication::exec();
}
