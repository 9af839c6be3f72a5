/*
 * Tests of what counts as the machine waking: a resume from sleep, an unlock of the session, or
 * the end of a screen saver. Each test that needs a bus starts private D-Bus daemons, puts fake
 * services on them, gives the watcher its own connections and counts its wake signals while the
 * main loop is served. The watcher takes the system bus first and the session bus second, and a
 * bus a test does not need is passed as an unconnected one. To prove that a signal is ignored, a
 * test sends it together with a genuine wake and expects a count of exactly one.
 */
#include "platform/WakeWatcher.h"

#include "support/ChildProcess.h"
#include "support/EventLoop.h"
#include "support/PrivateBus.h"
#include "support/ScopedEnv.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVirtualObject>
#include <QVariant>
#include <chrono>
#include <cstdlib>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace pelu::platform {
namespace {

using namespace std::chrono_literals;
using pelu::test::PrivateBus;
using pelu::test::ScopedEnv;

const QString loginPath = QStringLiteral("/org/freedesktop/login1");
// logind writes a leading digit of a session id in hex after an underscore, so "_32" stands for
// session "2", the id used in the environment test below.
const QString ourSessionPath = QStringLiteral("/org/freedesktop/login1/session/_32");
const QString otherSessionPath = QStringLiteral("/org/freedesktop/login1/session/_33");

// A round trip to the bus daemon: everything `connection` sent before has been routed.
void flush(const QDBusConnection& connection) {
    // The reply is not looked at; what matters is that the call blocks until the daemon has
    // answered, and the daemon takes one connection's messages in order.
    connection.interface()->serviceOwner(QStringLiteral("org.freedesktop.DBus"));
}

// The flush gives signals from different connections a fixed order, which D-Bus alone does not
// promise. A failed assertion here leaves this helper but not the calling test.
void sendSignal(const QDBusConnection& from, const QString& path, const QString& interface,
                const QString& member, const QVariantList& arguments = {}) {
    QDBusMessage message = QDBusMessage::createSignal(path, interface, member);
    message.setArguments(arguments);
    ASSERT_TRUE(from.send(message));
    flush(from);
}

// Counts woke() as it comes.
struct WokeCounter {
    explicit WokeCounter(WakeWatcher& watcher) {
        // The lambda holds a pointer to this counter and no context object ends the connection
        // with it. Declare the counter after its watcher and do not copy it or serve the loop
        // between the end of the two.
        QObject::connect(&watcher, &WakeWatcher::woke, [this] { ++count; });
    }
    // Serves the main loop until `expected` wakes have come, then a little longer so that a
    // surplus one would show.
    int waitFor(int expected) {
        // The count is a running total, so a test expecting a second wake asks for 2, not for 1
        // again. If the wakes do not come within two seconds, the lower count is returned and the
        // caller's comparison fails.
        pelu::test::pumpUntil([&] { return count >= expected; }, 2s);
        // The condition never holds, so this serves the loop for the full time. When no wake is
        // expected, the wait above ends at once and this is the whole test of silence.
        pelu::test::pumpUntil([] { return false; }, 50ms);
        return count;
    }
    int count = 0;
};

// logind's manager as far as the watcher uses it: which session a process or a session id
// belongs to.
class FakeLogind : public QDBusVirtualObject {
public:
    // Left empty, it makes the lookup by process fail with an error reply, which is how the tests
    // reach the lookup by session id.
    std::optional<QString> sessionForPid;
    std::map<QString, QString> sessionsById;
    // The questions are recorded even when the answer is an error, so that tests can check which
    // lookups were tried and with what.
    std::vector<uint> askedPids;
    std::vector<QString> askedIds;

    QString introspect(const QString&) const override { return {}; }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        const QVariantList arguments = message.arguments();
        std::optional<QString> found;
        if (message.member() == QLatin1String("GetSessionByPID") && arguments.size() == 1) {
            askedPids.push_back(arguments[0].toUInt());
            found = sessionForPid;
        } else if (message.member() == QLatin1String("GetSession") && arguments.size() == 1) {
            askedIds.push_back(arguments[0].toString());
            if (auto it = sessionsById.find(arguments[0].toString()); it != sessionsById.end()) {
                found = it->second;
            }
        } else {
            // Tells Qt that the call was not handled, so Qt answers it with an error itself.
            return false;
        }
        connection.send(
            found ? message.createReply(QVariant::fromValue(QDBusObjectPath(*found)))
                  : message.createErrorReply(QStringLiteral("org.freedesktop.login1.NoSuchSession"),
                                             QStringLiteral("No session")));
        return true;
    }
};

// Naming a connection that was never made gives an object that is not connected. This holds as
// long as no test connects under this name.
QDBusConnection noBus() {
    return QDBusConnection(QStringLiteral("pelu-wake-test-no-bus"));
}

// --- The screen saver, on the session bus ---

struct ScreenSaverSource {
    const char* service;
    const char* path;
};

// One service is tried at two object paths, and the other at its own. A fresh bus for each source
// keeps names and counts apart.
TEST(WakeWatcherTest, ScreenSaverEndingWakesOnceForEitherScreenSaver) {
    SKIP_WITHOUT_DBUS_DAEMON();
    const ScreenSaverSource sources[] = {
        {"org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver"},
        {"org.freedesktop.ScreenSaver", "/ScreenSaver"},
        {"org.gnome.ScreenSaver", "/org/gnome/ScreenSaver"},
    };
    for (const ScreenSaverSource& source : sources) {
        SCOPED_TRACE(std::string(source.service) + " at " + source.path);
        PrivateBus bus;
        ASSERT_TRUE(bus.running());
        const QString service = QString::fromLatin1(source.service);
        QDBusConnection screenSaver = bus.connectAs(service);
        WakeWatcher watcher(noBus(), bus.connect());
        WokeCounter woke(watcher);

        // A whole cycle is sent, start and end, and must give one wake: the start does not count.
        sendSignal(screenSaver, QString::fromLatin1(source.path), service,
                   QStringLiteral("ActiveChanged"), {true});
        sendSignal(screenSaver, QString::fromLatin1(source.path), service,
                   QStringLiteral("ActiveChanged"), {false});
        EXPECT_EQ(woke.waitFor(1), 1);
    }
}

TEST(WakeWatcherTest, ScreenSaverSignalsThatAreNoWakeAreIgnored) {
    SKIP_WITHOUT_DBUS_DAEMON();
    const QString freedesktop = QStringLiteral("org.freedesktop.ScreenSaver");
    const QString gnome = QStringLiteral("org.gnome.ScreenSaver");
    const QString path = QStringLiteral("/org/freedesktop/ScreenSaver");
    struct Case {
        const char* name;
        // Which connection sends the signal: the owner of the name, one that owns no name, or the
        // owner of the other screen saver's name.
        enum class Sender { owner, impostor, gnomeOwner } sender;
        QString interface;
        QVariantList arguments;
    };
    // The last two cases carry a correct signal and differ from a real wake just in who sends it.
    const Case cases[] = {
        {"the screen saver starting", Case::Sender::owner, freedesktop, {true}},
        {"no argument", Case::Sender::owner, freedesktop, {}},
        {"a string for the flag", Case::Sender::owner, freedesktop, {QStringLiteral("false")}},
        {"a sender that does not own the name", Case::Sender::impostor, freedesktop, {false}},
        {"the other screen saver's owner", Case::Sender::gnomeOwner, freedesktop, {false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PrivateBus bus;
        ASSERT_TRUE(bus.running());
        QDBusConnection owner = bus.connectAs(freedesktop);
        QDBusConnection impostor = bus.connect();
        QDBusConnection gnomeOwner = bus.connectAs(gnome);
        WakeWatcher watcher(noBus(), bus.connect());
        WokeCounter woke(watcher);

        const QDBusConnection& sender = c.sender == Case::Sender::owner      ? owner
                                        : c.sender == Case::Sender::impostor ? impostor
                                                                             : gnomeOwner;
        sendSignal(sender, path, c.interface, QStringLiteral("ActiveChanged"), c.arguments);
        // A real wake afterwards: only it may count.
        sendSignal(owner, path, freedesktop, QStringLiteral("ActiveChanged"), {false});
        // Two signals were sent, so a count of 2 would mean that the first was taken for a wake,
        // and 0 that it kept the watcher from seeing the real one.
        EXPECT_EQ(woke.waitFor(1), 1);
    }
}

TEST(WakeWatcherTest, ScreenSaverThatRestartsUnderAnotherConnectionIsFollowed) {
    SKIP_WITHOUT_DBUS_DAEMON();
    PrivateBus bus;
    ASSERT_TRUE(bus.running());
    const QString service = QStringLiteral("org.freedesktop.ScreenSaver");
    const QString path = QStringLiteral("/org/freedesktop/ScreenSaver");
    QDBusConnection first = bus.connectAs(service);
    WakeWatcher watcher(noBus(), bus.connect());
    WokeCounter woke(watcher);

    sendSignal(first, path, service, QStringLiteral("ActiveChanged"), {false});
    // The first wake must be counted before the name changes hands, since who owns the name
    // decides whether a signal counts.
    ASSERT_EQ(woke.waitFor(1), 1);

    // The name has to be given up before the second connection can become its owner.
    ASSERT_TRUE(first.unregisterService(service));
    QDBusConnection second = bus.connectAs(service);
    // The first connection is still alive but no longer owns the name, so its signal must add
    // nothing: the total goes from 1 to 2, not to 3.
    sendSignal(first, path, service, QStringLiteral("ActiveChanged"), {false});
    sendSignal(second, path, service, QStringLiteral("ActiveChanged"), {false});
    EXPECT_EQ(woke.waitFor(2), 2);
}

// --- logind, on the system bus ---

// A bus standing in for the system bus, with a logind on it.
struct LogindBus {
    LogindBus() {
        // If the daemon did not start, the logind connection stays unconnected, and the test's own
        // assertion on the bus reports it.
        if (bus.running()) {
            logind = bus.connectAs(QStringLiteral("org.freedesktop.login1"));
            logind.registerVirtualObject(loginPath, &manager);
        }
    }
    ~LogindBus() {
        // Takes the fake off the connection while it still exists. The check skips this when the
        // bus never came up.
        if (logind.isConnected()) {
            logind.unregisterObject(loginPath);
        }
    }
    // The order of these members matters: they are destroyed from the last to the first, so the
    // connection goes before the fake it served, and the daemon goes last.
    PrivateBus bus;
    FakeLogind manager;
    // A QDBusConnection has no default constructor, so it starts as the unconnected one until the
    // constructor body replaces it.
    QDBusConnection logind = noBus();
};

void sendUnlock(const QDBusConnection& from, const QString& sessionPath) {
    sendSignal(from, sessionPath, QStringLiteral("org.freedesktop.login1.Session"),
               QStringLiteral("Unlock"));
}

void sendPrepareForSleep(const QDBusConnection& from, const QVariantList& arguments) {
    sendSignal(from, loginPath, QStringLiteral("org.freedesktop.login1.Manager"),
               QStringLiteral("PrepareForSleep"), arguments);
}

TEST(WakeWatcherTest, ResumeAndUnlockOfThisProcessSessionWake) {
    SKIP_WITHOUT_DBUS_DAEMON();
    LogindBus system;
    ASSERT_TRUE(system.bus.running());
    system.manager.sessionForPid = ourSessionPath;
    WakeWatcher watcher(system.bus.connect(), noBus());
    WokeCounter woke(watcher);
    // The session is learnt by asking logind, and the answer comes while the loop is served. An
    // unlock sent before the watcher reports that it is listening could be missed.
    ASSERT_TRUE(pelu::test::pumpUntil([&] { return watcher.watchingUnlock(); }, 2s));
    EXPECT_EQ(watcher.sessionPath(), ourSessionPath);
    // One question with this process's own id is enough; the session id is not asked about once
    // that has been answered.
    EXPECT_EQ(system.manager.askedPids, std::vector<uint>{static_cast<uint>(getpid())});
    EXPECT_TRUE(system.manager.askedIds.empty());

    // logind sends true before going to sleep and false after the resume, so the pair makes one
    // wake.
    sendPrepareForSleep(system.logind, {true});
    sendPrepareForSleep(system.logind, {false});
    EXPECT_EQ(woke.waitFor(1), 1);

    sendUnlock(system.logind, ourSessionPath);
    EXPECT_EQ(woke.waitFor(2), 2);
}

TEST(WakeWatcherTest, LogindSignalsThatAreNoWakeAreIgnored) {
    SKIP_WITHOUT_DBUS_DAEMON();
    const QString session = QStringLiteral("org.freedesktop.login1.Session");
    struct Case {
        const char* name;
        bool fromLogind;
        QString path;
        QString interface;
        QString member;
        QVariantList arguments;
    };
    // Each case differs from a real wake in one respect: the flag's value or type, the sender, the
    // session, or the signal's name.
    const Case cases[] = {
        {"going to sleep",
         true,
         loginPath,
         QStringLiteral("org.freedesktop.login1.Manager"),
         QStringLiteral("PrepareForSleep"),
         {true}},
        {"resume with a string flag",
         true,
         loginPath,
         QStringLiteral("org.freedesktop.login1.Manager"),
         QStringLiteral("PrepareForSleep"),
         {QStringLiteral("false")}},
        {"resume sent by an impostor",
         false,
         loginPath,
         QStringLiteral("org.freedesktop.login1.Manager"),
         QStringLiteral("PrepareForSleep"),
         {false}},
        {"another session unlocked", true, otherSessionPath, session, QStringLiteral("Unlock"), {}},
        {"this session locked", true, ourSessionPath, session, QStringLiteral("Lock"), {}},
        {"unlock sent by an impostor",
         false,
         ourSessionPath,
         session,
         QStringLiteral("Unlock"),
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogindBus system;
        ASSERT_TRUE(system.bus.running());
        system.manager.sessionForPid = ourSessionPath;
        QDBusConnection impostor = system.bus.connect();
        WakeWatcher watcher(system.bus.connect(), noBus());
        WokeCounter woke(watcher);
        ASSERT_TRUE(pelu::test::pumpUntil([&] { return watcher.watchingUnlock(); }, 2s));

        sendSignal(c.fromLogind ? system.logind : impostor, c.path, c.interface, c.member,
                   c.arguments);
        // A genuine resume follows the signal to be ignored, so the total is 1 only if the first
        // added nothing.
        sendPrepareForSleep(system.logind, {false});
        EXPECT_EQ(woke.waitFor(1), 1);
    }
}

TEST(WakeWatcherTest, SessionIsFoundFromTheEnvironmentWhenLogindCannotPlaceTheProcess) {
    SKIP_WITHOUT_DBUS_DAEMON();
    // Set before the watcher is made, so that the variable is in place when it looks for its
    // session. No session is given for the process id, so that lookup fails first.
    ScopedEnv sessionId("XDG_SESSION_ID", "2");
    LogindBus system;
    ASSERT_TRUE(system.bus.running());
    system.manager.sessionsById[QStringLiteral("2")] = ourSessionPath;
    WakeWatcher watcher(system.bus.connect(), noBus());
    WokeCounter woke(watcher);
    ASSERT_TRUE(pelu::test::pumpUntil([&] { return watcher.watchingUnlock(); }, 2s));
    EXPECT_EQ(watcher.sessionPath(), ourSessionPath);
    EXPECT_EQ(system.manager.askedIds, std::vector<QString>{QStringLiteral("2")});

    // The other session's unlock goes out first and must not count, which shows that the path
    // found through the id is really used to filter.
    sendUnlock(system.logind, otherSessionPath);
    sendUnlock(system.logind, ourSessionPath);
    EXPECT_EQ(woke.waitFor(1), 1);
}

TEST(WakeWatcherTest, AnySessionUnlockFromLogindCountsWhenTheSessionIsUnknown) {
    SKIP_WITHOUT_DBUS_DAEMON();
    // Null stands for an unset variable, and "9" is an id the fake does not know. The cast gives
    // both list elements the same type, without which the loop would not compile.
    for (const char* sessionIdValue : {static_cast<const char*>(nullptr), "9"}) {
        SCOPED_TRACE(sessionIdValue ? "unknown XDG_SESSION_ID" : "no XDG_SESSION_ID");
        ScopedEnv sessionId("XDG_SESSION_ID", sessionIdValue);
        LogindBus system;
        ASSERT_TRUE(system.bus.running());
        QDBusConnection impostor = system.bus.connect();
        WakeWatcher watcher(system.bus.connect(), noBus());
        WokeCounter woke(watcher);
        ASSERT_TRUE(pelu::test::pumpUntil([&] { return watcher.watchingUnlock(); }, 2s));
        // Watching with an empty path is the state in which the session is unknown.
        EXPECT_TRUE(watcher.sessionPath().isEmpty());
        EXPECT_EQ(system.manager.askedPids.size(), 1u);

        sendUnlock(impostor, ourSessionPath);
        // The path is not that of the session the other tests call ours, yet it counts because
        // logind sent it. The impostor's unlock before it does not, so the total is 1.
        sendUnlock(system.logind, otherSessionPath);
        EXPECT_EQ(woke.waitFor(1), 1);
    }
}

TEST(WakeWatcherTest, EachOfTheThreeSourcesWakesOnItsOwnBus) {
    SKIP_WITHOUT_DBUS_DAEMON();
    LogindBus system;
    // A second daemon, separate from the one with logind, so a watcher that mixed up its two buses
    // would miss signals here.
    PrivateBus sessionBus;
    ASSERT_TRUE(system.bus.running());
    ASSERT_TRUE(sessionBus.running());
    system.manager.sessionForPid = ourSessionPath;
    const QString service = QStringLiteral("org.freedesktop.ScreenSaver");
    QDBusConnection screenSaver = sessionBus.connectAs(service);
    WakeWatcher watcher(system.bus.connect(), sessionBus.connect());
    WokeCounter woke(watcher);
    ASSERT_TRUE(pelu::test::pumpUntil([&] { return watcher.watchingUnlock(); }, 2s));

    sendPrepareForSleep(system.logind, {false});
    // Each wake is awaited before the next signal goes out, as nothing orders messages between two
    // buses. The totals 1, 2 and 3 then show which source failed.
    EXPECT_EQ(woke.waitFor(1), 1);
    sendSignal(screenSaver, QStringLiteral("/org/freedesktop/ScreenSaver"), service,
               QStringLiteral("ActiveChanged"), {false});
    EXPECT_EQ(woke.waitFor(2), 2);
    sendUnlock(system.logind, ourSessionPath);
    EXPECT_EQ(woke.waitFor(3), 3);
}

// --- No buses ---

TEST(WakeWatcherTest, MissingBusesAreNoError) {
    // Unlike a connection that was never made, this one was tried and failed, so both kinds of
    // missing bus are covered.
    QDBusConnection unreachable =
        QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/pelu-bus"),
                                      QStringLiteral("pelu-wake-test-unreachable"));
    ASSERT_FALSE(unreachable.isConnected());
    {
        // The inner scope ends the watcher, with its copy of the connection, before the name is
        // dropped from Qt's list below.
        WakeWatcher watcher(noBus(), unreachable);
        WokeCounter woke(watcher);
        EXPECT_EQ(woke.waitFor(0), 0);
        // With no system bus there is no logind to listen to, so the watcher must not claim to be
        // watching for unlocks.
        EXPECT_FALSE(watcher.watchingUnlock());
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("pelu-wake-test-unreachable"));
}

} // namespace
} // namespace pelu::platform
