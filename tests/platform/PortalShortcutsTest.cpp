#include "platform/PortalShortcuts.h"

#include "support/EventLoop.h"
#include "support/PortalStandIn.h"
#include "support/PrivateBus.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <chrono>
#include <gtest/gtest.h>
#include <optional>
#include <vector>

namespace pelu::platform {
namespace {

using namespace std::chrono_literals;
using pelu::test::PortalStandIn;
using pelu::test::PrivateBus;
using pelu::test::pumpUntil;
using Status = PortalShortcuts::Outcome::Status;

// The portal knows a shortcut by its name, the client reports it by its id. The ids 7 and 9 differ
// from the positions 0 and 1, so mixing up the two would show.
const std::vector<PortalShortcuts::Shortcut> twoShortcuts = {
    {7, QStringLiteral("first"), QStringLiteral("The first"), QStringLiteral("CTRL+ALT+LOGO+y")},
    {9, QStringLiteral("second"), QStringLiteral("The second"), QStringLiteral("CTRL+ALT+LOGO+n")},
};

// A client bound (or not) through the portal on `bus`, with what it reported.
struct Client {
    // The callback holds a pointer to this client, so it must not be copied or moved.
    explicit Client(QDBusConnection bus)
        : shortcuts(std::move(bus), [this](std::uint32_t id) { presses.push_back(id); }) {}

    // Binds and waits for the outcome.
    std::optional<PortalShortcuts::Outcome> bind() {
        shortcuts.bind(twoShortcuts, [this](const PortalShortcuts::Outcome& o) {
            // Counts each call while only the last outcome is kept, so that a test can tell one
            // report from several.
            ++outcomes;
            outcome = o;
        });
        // Gives up after five seconds. The returned optional is then empty, which the callers
        // check before they read it.
        pumpUntil([&] { return outcome.has_value(); }, 5s);
        return outcome;
    }

    PortalShortcuts shortcuts;
    std::vector<std::uint32_t> presses;
    std::optional<PortalShortcuts::Outcome> outcome;
    int outcomes = 0;
};

// Serves the main loop until `count` presses have come, then a little longer so that a surplus
// one would show.
std::vector<std::uint32_t> pressesAfter(Client& client, size_t count) {
    // With a count of 0 this is true at once, and only the short wait below remains.
    pumpUntil([&] { return client.presses.size() >= count; }, 2s);
    // The condition never holds, so the loop is served for the full 50 ms.
    pumpUntil([] { return false; }, 50ms);
    return client.presses;
}

TEST(PortalShortcutsTest, BindsEveryShortcutInOneSessionAndReportsActivations) {
    SKIP_WITHOUT_DBUS_DAEMON();
    PrivateBus bus;
    ASSERT_TRUE(bus.running());
    // Portal and client have separate connections, so requests and signals really cross the bus.
    PortalStandIn portal(bus.connect());
    ASSERT_TRUE(portal.registered());
    Client client(bus.connect());

    const auto outcome = client.bind();
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->status, Status::bound) << outcome->reason.toStdString();
    EXPECT_EQ(outcome->bound, (std::vector<std::uint32_t>{7, 9}));
    EXPECT_EQ(portal.sessionsCreated, 1);
    EXPECT_EQ(client.shortcuts.sessionPath(), portal.session);
    // In D-Bus notation: the session's object path, an array of shortcuts each with a name and a
    // map of properties, a string for the parent window, and a map of options.
    EXPECT_EQ(portal.bindSignature, QStringLiteral("oa(sa{sv})sa{sv}"));
    ASSERT_EQ(portal.shortcuts.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(portal.shortcuts[i].name, twoShortcuts[i].name);
        EXPECT_EQ(portal.shortcuts[i].properties.value(QStringLiteral("description")).toString(),
                  twoShortcuts[i].description);
        EXPECT_EQ(
            portal.shortcuts[i].properties.value(QStringLiteral("preferred_trigger")).toString(),
            twoShortcuts[i].trigger);
    }

    // Activated in the opposite order to the binding: getting 9 and then 7 shows that the id is
    // found by name.
    ASSERT_TRUE(portal.activate(QStringLiteral("second")));
    ASSERT_TRUE(portal.activate(QStringLiteral("first")));
    EXPECT_EQ(pressesAfter(client, 2), (std::vector<std::uint32_t>{9, 7}));
    // Activations must not report the outcome a second time.
    EXPECT_EQ(client.outcomes, 1);
}

TEST(PortalShortcutsTest, ActivationsThatAreNotOursAreIgnored) {
    SKIP_WITHOUT_DBUS_DAEMON();
    struct Case {
        const char* what;
        bool fromImpostor;
        QString name;
        QString session; // empty: the bound one
    };
    // Each case gets one thing wrong and leaves the rest valid, so nothing else can be why it is
    // ignored.
    const Case cases[] = {
        {"an unknown shortcut", false, QStringLiteral("third"), {}},
        {"another session", false, QStringLiteral("first"),
         QStringLiteral("/org/freedesktop/portal/desktop/session/1_99/other")},
        {"a sender that does not own the portal's name", true, QStringLiteral("first"), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PrivateBus bus;
        ASSERT_TRUE(bus.running());
        PortalStandIn portal(bus.connect());
        Client client(bus.connect());
        ASSERT_TRUE(client.bind());

        const QString session = c.session.isEmpty() ? portal.session : c.session;
        if (c.fromImpostor) {
            // Another connection on the same bus sends a signal with the right path, interface,
            // session and shortcut name. Only its sender differs from the portal's, so that is
            // what the client has to check.
            QDBusConnection impostor = bus.connect();
            QDBusMessage signal =
                QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/portal/desktop"),
                                           QStringLiteral("org.freedesktop.portal.GlobalShortcuts"),
                                           QStringLiteral("Activated"));
            signal << QVariant::fromValue(QDBusObjectPath(session)) << c.name
                   << QVariant::fromValue(qulonglong(1)) << QVariantMap();
            ASSERT_TRUE(impostor.send(signal));
        } else {
            ASSERT_TRUE(portal.activate(c.name, session));
        }
        // A real activation afterwards: only it may count.
        ASSERT_TRUE(portal.activate(QStringLiteral("second")));
        // An activation wrongly let through would add a 7 to the list; the extra wait in
        // pressesAfter() catches one that comes late.
        EXPECT_EQ(pressesAfter(client, 1), std::vector<std::uint32_t>{9});
    }
}

TEST(PortalShortcutsTest, APortalThatCannotBindSaysWhyOnceAndReportsNothing) {
    SKIP_WITHOUT_DBUS_DAEMON();
    for (const pelu::test::PortalFailure& c : pelu::test::portalFailures) {
        SCOPED_TRACE(c.what);
        PrivateBus bus;
        ASSERT_TRUE(bus.running());
        // Can be null, hence the check before the portal is used further down.
        const auto portal = pelu::test::failingPortal(bus.connect(), c);
        Client client(bus.connect());
        const auto outcome = client.bind();
        ASSERT_TRUE(outcome);
        EXPECT_EQ(outcome->status, c.missing ? Status::missing : Status::refused);
        EXPECT_TRUE(outcome->bound.empty());
        EXPECT_FALSE(outcome->reason.isEmpty());
        if (portal && !portal->session.isEmpty()) {
            // A portal can fail after it has made a session. An activation in that session must
            // not be reported either, as nothing was bound.
            portal->activate(QStringLiteral("first"));
        }
        EXPECT_TRUE(pressesAfter(client, 0).empty());
        EXPECT_EQ(client.outcomes, 1);
    }
}

TEST(PortalShortcutsTest, WithoutASessionBusNothingIsBound) {
    // No connection was ever opened under this name, so Qt returns one that is not connected. The
    // outcome must still be reported, or bind() would run into its time limit.
    Client client(QDBusConnection(QStringLiteral("pelu-portal-test-no-bus")));
    const auto outcome = client.bind();
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->status, Status::missing);
    EXPECT_EQ(client.outcomes, 1);
}

} // namespace
} // namespace pelu::platform
