// Pelu: the desktop companion for coding agents.
#include "app/AppDelegate.h"
#include "app/AppIcon.h"
#include "bridge/SupportFolder.h"
#include "core/BuildName.h"
#include "platform/Background.h"
#include "platform/Log.h"
#include "platform/Process.h"
#include "platform/SingleInstance.h"
#include "platform/X11Window.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <chrono>
#include <cstdio>
#include <optional>

namespace {

// Makes this process the one running instance, or hands over to the one already running: it is
// asked to show its settings window and this process ends with the code returned. An instance
// on its way out (a restart starts the new one as the old one quits) is waited for.
std::optional<int> claimOneInstance(pelu::platform::SingleInstance& instance) {
    using Claim = pelu::platform::SingleInstance::Claim;
    switch (instance.claim(std::chrono::seconds(15))) {
    case Claim::first:
    case Claim::unavailable:
        return std::nullopt;
    case Claim::handedOver:
        std::printf("Pelu is already running; its settings window is open.\n");
        return 0;
    case Claim::unanswered:
        std::fprintf(stderr, "Pelu is already running but did not answer; try again shortly.\n");
        return 1;
    }
    return std::nullopt;
}

// Answers --help and --version, and turns down an option it does not know, before anything
// looks for a display. Returns the exit status when the process ends here.
std::optional<int> answerCommandLine(int argc, char** argv) {
    QCoreApplication parsing(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Pelu: the desktop companion for coding agents. Started without options, "
                       "it floats its orb and serves the agents' hooks."));
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    if (!parser.parse(QCoreApplication::arguments())) {
        std::fprintf(stderr, "pelu: %s Try 'pelu --help'.\n", qPrintable(parser.errorText()));
        return 2;
    }
    if (parser.isSet(help) || parser.isSet(QStringLiteral("help-all"))) {
        std::fputs(qPrintable(parser.helpText()), stdout);
        return 0;
    }
    if (parser.isSet(version)) {
        std::printf("pelu %s (%s)\n", PELU_VERSION, pelu::core::buildName());
        return 0;
    }
    return std::nullopt;
}

} // namespace

int main(int argc, char** argv) {
    using namespace pelu;
    if (const std::optional<int> status = answerCommandLine(argc, argv)) {
        return *status;
    }
    platform::escapeLogMessages();
    platform::raiseOpenFileLimit();
    // The panel needs X11 to float and be placed (Wayland sessions run it under XWayland).
    // Without any display the app still serves the agents, speaks and keeps its routines.
    bool headless = false;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        headless = !platform::x11::displayReachable();
        qputenv("QT_QPA_PLATFORM", headless ? "offscreen" : "xcb");
    }
    // Qt's GLib event loop stays (no QT_NO_GLIB): the GTK file chooser that GTK desktops' Qt
    // theme gives QFileDialog runs on it, and so do GLib's signals and the keyring's answers.
    // The hook server's thousands of sockets cost it a single descriptor
    // (platform/DescriptorWatcher.h).
    QApplication application(argc, argv);
    QApplication::setApplicationName("Pelu");
    QApplication::setOrganizationDomain("pelu.dev");
    QApplication::setApplicationVersion(PELU_VERSION);
    QGuiApplication::setDesktopFileName(QStringLiteral("pelu"));
    QApplication::setWindowIcon(app::appIcon());
    QApplication::setQuitOnLastWindowClosed(false);
    // Work off the main thread ends here, after the delegate and before the application object.
    platform::Background background;
    // The lock guards the support folder and its socket, whatever runtime folder a start has.
    bridge::SupportFolder::securePermissions();
    platform::SingleInstance instance(
        QString::fromStdString(bridge::SupportFolder::directory().string()));
    if (const std::optional<int> exitCode = claimOneInstance(instance))
        return *exitCode;
    if (headless) {
        std::printf("No display: the orb is not visible; the hook server, speech and routines "
                    "run.\n");
        std::fflush(stdout);
    }

    app::AppDelegate delegate;
    QObject::connect(&instance, &platform::SingleInstance::showRequested, &delegate,
                     &app::AppDelegate::showSettings);
    delegate.startUp();
    return QApplication::exec();
}
