#pragma once

#include "support/ChildProcess.h"

#include <QDBusConnection>
#include <QString>
#include <chrono>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace pelu::test {

// A message bus of our own: a dbus-daemon child process, and connections to it that are closed
// when the bus goes.
class PrivateBus {
public:
    PrivateBus()
        : daemon_("dbus-daemon", {"--session", "--print-address", "--nofork"}, {},
                  ChildProcess::Errors::discarded) {
        if (daemon_.started() &&
            daemon_.waitForOutput(
                [](const std::string& out) { return out.find('\n') != std::string::npos; },
                std::chrono::seconds(5))) {
            address_ =
                QString::fromStdString(daemon_.output().substr(0, daemon_.output().find('\n')));
        }
    }
    ~PrivateBus() {
        for (const QString& name : names_) {
            QDBusConnection::disconnectFromBus(name);
        }
    }
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    bool running() const { return !address_.isEmpty(); }

    // A new connection of its own (a client, a service or an impostor).
    QDBusConnection connect() {
        static int count = 0;
        const QString name = QStringLiteral("pelu-test-bus-%1").arg(++count);
        names_.push_back(name);
        return QDBusConnection::connectToBus(address_, name);
    }

    // A connection that owns `service`.
    QDBusConnection connectAs(const QString& service) {
        QDBusConnection connection = connect();
        EXPECT_TRUE(connection.registerService(service)) << service.toStdString();
        return connection;
    }

private:
    ChildProcess daemon_;
    QString address_;
    std::vector<QString> names_;
};

#define SKIP_WITHOUT_DBUS_DAEMON()                                                                 \
    if (pelu::test::findProgram("dbus-daemon").empty()) {                                          \
        GTEST_SKIP() << "dbus-daemon is not installed";                                            \
    }

} // namespace pelu::test
