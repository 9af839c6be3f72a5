// pelu-portal-standin PROGRAM [ARGS...]: puts a stand-in desktop portal with global shortcuts on
// the session bus, says where that bus is, then runs PROGRAM with its output passed through and
// exits with its status. The end-to-end cases start the app through it inside the app's D-Bus
// session, so that the portal is there before the app asks for it, and press a shortcut with
// dbus-send: dev.pelu.test.PortalStandIn.Activate(s) on /org/freedesktop/portal/desktop.
#include "support/PortalStandIn.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QProcess>
#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() < 2) {
        std::fprintf(stderr, "usage: pelu-portal-standin PROGRAM [ARGS...]\n");
        return 2;
    }
    pelu::test::PortalStandIn portal(QDBusConnection::sessionBus());
    if (!portal.registered()) {
        std::fprintf(stderr, "pelu-portal-standin: cannot own the portal's name\n");
        return 1;
    }
    std::printf("portal stand-in on %s\n", qgetenv("DBUS_SESSION_BUS_ADDRESS").constData());
    std::fflush(stdout);

    QProcess program;
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    QObject::connect(&program, &QProcess::finished, &application,
                     [](int code) { QCoreApplication::exit(code); });
    QObject::connect(&program, &QProcess::errorOccurred, &application,
                     [](QProcess::ProcessError) { QCoreApplication::exit(127); });
    program.start(arguments[1], arguments.mid(2));
    return QCoreApplication::exec();
}
