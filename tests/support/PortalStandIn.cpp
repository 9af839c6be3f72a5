#include "support/PortalStandIn.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>

namespace pelu::test {

namespace {

const QString service = QStringLiteral("org.freedesktop.portal.Desktop");
const QString desktopPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString shortcutsInterface = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");
const QString testInterface = QStringLiteral("dev.pelu.test.PortalStandIn");

QVariantMap mapIn(const QVariant& value) {
    return qdbus_cast<QVariantMap>(value.value<QDBusArgument>());
}

// The caller's unique name as request and session paths carry it: ":1.7" is "1_7".
QString senderElement(const QDBusMessage& call) {
    return call.service().mid(1).replace(QLatin1Char('.'), QLatin1Char('_'));
}

} // namespace

PortalStandIn::PortalStandIn(QDBusConnection bus) : bus_(std::move(bus)) {
    platform::PortalShortcuts::registerTypes();
    registered_ = bus_.registerService(service) && bus_.registerVirtualObject(desktopPath, this);
}

PortalStandIn::~PortalStandIn() {
    if (registered_) {
        bus_.unregisterObject(desktopPath);
        bus_.unregisterService(service);
    }
}

bool PortalStandIn::activate(const QString& name, const QString& onSession) {
    QDBusMessage signal =
        QDBusMessage::createSignal(desktopPath, shortcutsInterface, QStringLiteral("Activated"));
    signal << QVariant::fromValue(QDBusObjectPath(onSession.isEmpty() ? session : onSession))
           << name << QVariant::fromValue(qulonglong(1234)) << QVariantMap();
    return bus_.send(signal);
}

QString PortalStandIn::requestPath(const QDBusMessage& call, const QVariant& options,
                                   const char* fallback) {
    QString token = mapIn(options).value(QStringLiteral("handle_token")).toString();
    if (token.isEmpty()) {
        token = QString::fromLatin1(fallback);
    }
    return desktopPath + QStringLiteral("/request/") + senderElement(call) + QLatin1Char('/') +
           token;
}

// The call's answer is the request's path; the Response follows on that object.
void PortalStandIn::respond(const QDBusMessage& call, const QString& path, uint code,
                            const QVariantMap& results) {
    bus_.send(call.createReply(QVariant::fromValue(QDBusObjectPath(path))));
    QDBusMessage response = QDBusMessage::createSignal(
        path, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"));
    response << code << results;
    bus_.send(response);
}

bool PortalStandIn::handleMessage(const QDBusMessage& message, const QDBusConnection&) {
    const QVariantList arguments = message.arguments();
    const QString member = message.member();
    if (message.interface() == QLatin1String("org.freedesktop.DBus.Properties") &&
        member == QLatin1String("Get") && arguments.size() == 2) {
        if (hasShortcuts && arguments[0].toString() == shortcutsInterface &&
            arguments[1].toString() == QLatin1String("version")) {
            bus_.send(message.createReply(QVariant::fromValue(QDBusVariant(uint(1)))));
        } else {
            bus_.send(
                message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"),
                                         QStringLiteral("No such interface")));
        }
        return true;
    }
    if (message.interface() == testInterface && member == QLatin1String("Activate") &&
        arguments.size() == 1) {
        activate(arguments[0].toString());
        bus_.send(message.createReply());
        return true;
    }
    if (message.interface() != shortcutsInterface || !hasShortcuts) {
        bus_.send(
            message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"),
                                     QStringLiteral("No such method")));
        return true;
    }
    if (member == QLatin1String("CreateSession") && message.signature() == QLatin1String("a{sv}")) {
        const QString token =
            mapIn(arguments[0]).value(QStringLiteral("session_handle_token")).toString();
        session = desktopPath + QStringLiteral("/session/") + senderElement(message) +
                  QLatin1Char('/') + (token.isEmpty() ? QStringLiteral("s1") : token);
        ++sessionsCreated;
        respond(
            message, requestPath(message, arguments[0], "create"), 0,
            {{QStringLiteral("session_handle"), QVariant::fromValue(QDBusObjectPath(session))}});
        return true;
    }
    if (member == QLatin1String("BindShortcuts")) {
        bindSignature = message.signature();
        if (bindSignature != QLatin1String("oa(sa{sv})sa{sv}") ||
            arguments[0].value<QDBusObjectPath>().path() != session) {
            bus_.send(
                message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"),
                                         QStringLiteral("Invalid arguments")));
            return true;
        }
        const auto given = qdbus_cast<QList<platform::PortalShortcuts::Entry>>(
            arguments[1].value<QDBusArgument>());
        shortcuts.assign(given.begin(), given.end());
        QList<platform::PortalShortcuts::Entry> bound;
        for (const auto& shortcut : shortcuts) {
            bound.push_back({shortcut.name,
                             {{QStringLiteral("description"),
                               shortcut.properties.value(QStringLiteral("description"))},
                              {QStringLiteral("trigger_description"),
                               shortcut.properties.value(QStringLiteral("preferred_trigger"))}}});
        }
        QVariantMap results;
        if (bindResponse == 0) {
            results.insert(QStringLiteral("shortcuts"), QVariant::fromValue(bound));
        }
        respond(message, requestPath(message, arguments[3], "bind"), bindResponse, results);
        return true;
    }
    bus_.send(message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"),
                                       QStringLiteral("Invalid arguments")));
    return true;
}

} // namespace pelu::test
