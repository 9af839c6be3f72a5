#pragma once

#include "platform/PortalShortcuts.h"

#include <QDBusConnection>
#include <QDBusVirtualObject>
#include <QString>
#include <memory>
#include <vector>

namespace pelu::test {

// The desktop portal's GlobalShortcuts interface as its specification documents it, standing in
// on a test's bus: it owns org.freedesktop.portal.Desktop, answers CreateSession and
// BindShortcuts with the path of a request object (/org/freedesktop/portal/desktop/request/
// SENDER/TOKEN) and sends that object's Response, and sends Activated when asked. A test drives
// it directly, or over the bus through dev.pelu.test.PortalStandIn.Activate(s).
class PortalStandIn : public QDBusVirtualObject {
public:
    explicit PortalStandIn(QDBusConnection bus);
    ~PortalStandIn() override;

    bool registered() const { return registered_; }

    // How it answers.
    bool hasShortcuts = true; // false: the portal lacks the interface
    uint bindResponse = 0;    // Response code for BindShortcuts: 0 done, 1 cancelled, 2 ended

    // What it was asked.
    QString session;                                         // the one created, or empty
    std::vector<platform::PortalShortcuts::Entry> shortcuts; // as BindShortcuts gave them
    QString bindSignature;                                   // of the BindShortcuts call
    int sessionsCreated = 0;

    // Sends Activated for the shortcut `name` on `onSession` (the created session when empty).
    bool activate(const QString& name, const QString& onSession = {});

    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;

private:
    QString requestPath(const QDBusMessage& call, const QVariant& options, const char* fallback);
    void respond(const QDBusMessage& call, const QString& path, uint code,
                 const QVariantMap& results);

    QDBusConnection bus_;
    bool registered_ = false;
};

// The ways a desktop fails to bind shortcuts, for tables of cases.
struct PortalFailure {
    const char* what;
    bool portalThere;
    bool hasShortcuts;
    uint bindResponse;
    bool missing; // the desktop has no portal for shortcuts, rather than refusing them
};
inline const PortalFailure portalFailures[] = {
    {"no portal on the bus", false, true, 0, true},
    {"a portal without GlobalShortcuts", true, false, 0, true},
    {"the user cancels the dialog", true, true, 1, false},
    {"the desktop ends the request", true, true, 2, false},
};

// A stand-in on `bus` that fails as `failure` says; none when there is to be no portal.
inline std::unique_ptr<PortalStandIn> failingPortal(QDBusConnection bus,
                                                    const PortalFailure& failure) {
    if (!failure.portalThere) {
        return nullptr;
    }
    auto portal = std::make_unique<PortalStandIn>(std::move(bus));
    portal->hasShortcuts = failure.hasShortcuts;
    portal->bindResponse = failure.bindResponse;
    return portal;
}

} // namespace pelu::test
