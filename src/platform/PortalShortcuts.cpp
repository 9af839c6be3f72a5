/*
 * Binds global shortcuts through the desktop portal over D-Bus and reports presses by shortcut id.
 * bind() starts a chain of asynchronous steps: read the interface version, create a session, bind
 * the shortcuts. The last two go through request(), which keeps the one pending request in
 * requestPath_ and step_; onResponse() matches the portal's answer against them and runs the step.
 * Success and failure both end in finish(), which hands the outcome to the done callback. Only
 * after that does onActivated() pass presses on.
 */
#include "platform/PortalShortcuts.h"

#include "platform/Log.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QRandomGenerator>
#include <algorithm>

namespace pelu::platform {

namespace {

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString shortcutsInterface = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");
const QString requestInterface = QStringLiteral("org.freedesktop.portal.Request");
const QString sessionInterface = QStringLiteral("org.freedesktop.portal.Session");

// A container argument arrives still marshalled when the receiver did not name its type.
template <class T> T demarshalled(const QVariant& value) {
    if (value.metaType() == QMetaType::fromType<QDBusArgument>()) {
        return qdbus_cast<T>(value.value<QDBusArgument>());
    }
    return value.value<T>();
}

// Other types give an empty string, which createSession() takes to mean that there is no session.
// It cannot match in onActivated() either, since that slot is connected only once session_ is
// filled.
QString pathIn(const QVariant& value) {
    if (value.metaType() == QMetaType::fromType<QDBusObjectPath>()) {
        return value.value<QDBusObjectPath>().path();
    }
    // Some portals send the session handle as a plain string.
    return value.metaType() == QMetaType::fromType<QString>() ? value.toString() : QString();
}

// Unique and not guessable, as the portal asks of handle tokens.
QString newToken() {
    return QStringLiteral("pelu%1").arg(QRandomGenerator::global()->generate());
}

} // namespace

// Name and properties travel as one D-Bus structure. The order here and in operator>> must stay
// the same, as the fields are told apart by position alone.
QDBusArgument& operator<<(QDBusArgument& argument, const PortalShortcuts::Entry& entry) {
    argument.beginStructure();
    argument << entry.name << entry.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, PortalShortcuts::Entry& entry) {
    argument.beginStructure();
    argument >> entry.name >> entry.properties;
    argument.endStructure();
    return argument;
}

// Qt D-Bus can marshal Entry and its list inside a QVariant only once both are registered, so this
// must run before bindShortcuts() sends them. Registering again does no harm.
void PortalShortcuts::registerTypes() {
    qDBusRegisterMetaType<Entry>();
    qDBusRegisterMetaType<QList<Entry>>();
}

PortalShortcuts::PortalShortcuts(QDBusConnection bus, Callback onPress, QObject* parent)
    : QObject(parent), bus_(std::move(bus)), onPress_(std::move(onPress)) {
    registerTypes();
}

PortalShortcuts::~PortalShortcuts() {
    if (!session_.isEmpty() && bus_.isConnected()) {
        // Nobody waits for the answer: the portal also ends the session when we disconnect.
        bus_.send(QDBusMessage::createMethodCall(portalService, session_, sessionInterface,
                                                 QStringLiteral("Close")));
    }
}

// The callback is stored before the first check because finish() needs it. Without a bus
// connection, done runs before bind() returns; otherwise it runs later, from the event loop.
void PortalShortcuts::bind(std::vector<Shortcut> shortcuts, Done done) {
    shortcuts_ = std::move(shortcuts);
    done_ = std::move(done);
    if (!bus_.isConnected()) {
        finish({Outcome::Status::missing, {}, QStringLiteral("there is no session bus")});
        return;
    }
    // Reading the version property shows whether the portal offers the interface at all, so its
    // absence is reported as missing and not as a refusal.
    QDBusMessage call = QDBusMessage::createMethodCall(
        portalService, portalPath, QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("Get"));
    call << shortcutsInterface << QStringLiteral("version");
    auto* pending = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this,
            [this](QDBusPendingCallWatcher* watcher) {
                watcher->deleteLater();
                const QDBusPendingReply<QDBusVariant> reply = *watcher;
                if (reply.isError()) {
                    finish({Outcome::Status::missing,
                            {},
                            QStringLiteral("the desktop portal has no GlobalShortcuts (%1)")
                                .arg(reply.error().message())});
                    return;
                }
                const uint version = reply.value().variant().toUInt();
                // toUInt() gives 0 for a value that is not a number, so such an answer ends here
                // too.
                if (version < 1) {
                    finish({Outcome::Status::missing,
                            {},
                            QStringLiteral("the desktop portal's GlobalShortcuts has version %1")
                                .arg(version)});
                    return;
                }
                createSession();
            });
}

void PortalShortcuts::createSession() {
    // The session token names the session object; request() adds a separate handle_token for the
    // request object.
    request(QStringLiteral("CreateSession"), {},
            {{QStringLiteral("session_handle_token"), newToken()}},
            [this](const QVariantMap& results) {
                session_ = pathIn(results.value(QStringLiteral("session_handle")));
                if (session_.isEmpty()) {
                    finish({Outcome::Status::refused,
                            {},
                            QStringLiteral("the portal created no session")});
                    return;
                }
                // Watched before binding, so that no activation is missed.
                bus_.connect(portalService, portalPath, shortcutsInterface,
                             QStringLiteral("Activated"), this, SLOT(onActivated(QDBusMessage)));
                bindShortcuts();
            });
}

// Sends each shortcut under its name, while the id stays on this side: the answer is matched by
// name and turned back into ids.
void PortalShortcuts::bindShortcuts() {
    QList<Entry> entries;
    for (const Shortcut& shortcut : shortcuts_) {
        entries.push_back({shortcut.name,
                           {{QStringLiteral("description"), shortcut.description},
                            {QStringLiteral("preferred_trigger"), shortcut.trigger}}});
    }
    request(
        QStringLiteral("BindShortcuts"),
        {QVariant::fromValue(QDBusObjectPath(session_)), QVariant::fromValue(entries), QString()},
        {}, [this](const QVariantMap& results) {
            Outcome outcome;
            const QVariant listed = results.value(QStringLiteral("shortcuts"));
            const QList<Entry> bound = demarshalled<QList<Entry>>(listed);
            for (const Shortcut& shortcut : shortcuts_) {
                // An answer without a list counts as consent to everything asked for. With a list,
                // only the names in it are granted: if two shortcuts were asked for and one is
                // listed, outcome.bound holds that one's id. A list that is present but empty
                // grants nothing and leads to the refusal below.
                const bool granted =
                    !listed.isValid() ||
                    std::any_of(bound.begin(), bound.end(),
                                [&](const Entry& entry) { return entry.name == shortcut.name; });
                if (granted) {
                    outcome.bound.push_back(shortcut.id);
                }
            }
            if (outcome.bound.empty()) {
                outcome = {Outcome::Status::refused,
                           {},
                           QStringLiteral("the desktop bound none of the shortcuts")};
            }
            finish(std::move(outcome));
        });
}

// Starts one portal request; step runs with the results once the Response reports success. Only
// one request can be pending, since a new one overwrites requestPath_ and step_, so the next is
// begun from within the step of the one before.
void PortalShortcuts::request(const QString& method, QVariantList arguments, QVariantMap options,
                              std::function<void(const QVariantMap&)> step) {
    // The portal names the request object after our unique name and the token, so its Response
    // is watched before the call is made.
    const QString token = newToken();
    options.insert(QStringLiteral("handle_token"), token);
    // The unique name :1.42 loses its colon and has its dot replaced, giving 1_42. With the token
    // pelu7 the path ends in request/1_42/pelu7.
    const QString sender = bus_.baseService().mid(1).replace(QLatin1Char('.'), QLatin1Char('_'));
    const QString expected =
        QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token);
    requestPath_ = expected;
    step_ = std::move(step);
    watchRequest(expected);

    QDBusMessage call =
        QDBusMessage::createMethodCall(portalService, portalPath, shortcutsInterface, method);
    // The options map goes last, after the method's own arguments.
    arguments << options;
    call.setArguments(arguments);
    auto* pending = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this,
            [this, method, expected](QDBusPendingCallWatcher* watcher) {
                watcher->deleteLater();
                // The Response may already have come and the next request begun.
                if (finished_ || requestPath_ != expected) {
                    return;
                }
                const QDBusPendingReply<QDBusObjectPath> reply = *watcher;
                // A failed call brings no Response, so the chain has to be ended here or done
                // would not be called.
                if (reply.isError()) {
                    finish({Outcome::Status::refused,
                            {},
                            QStringLiteral("the portal's %1 failed (%2)")
                                .arg(method, reply.error().message())});
                    return;
                }
                // Older portals choose the path themselves.
                if (reply.value().path() != expected) {
                    // onResponse() compares against requestPath_, so the path must be replaced as
                    // well as watched; a Response on the expected path is ignored from now on.
                    requestPath_ = reply.value().path();
                    watchRequest(requestPath_);
                }
            });
}

void PortalShortcuts::watchRequest(const QString& path) {
    bus_.connect(portalService, path, requestInterface, QStringLiteral("Response"), this,
                 SLOT(onResponse(QDBusMessage)));
}

// A Response counts only if it comes from the pending request. Late, repeated or too short ones
// are dropped without touching the state.
void PortalShortcuts::onResponse(const QDBusMessage& message) {
    const QVariantList arguments = message.arguments();
    if (finished_ || message.path() != requestPath_ || arguments.size() < 2) {
        return;
    }
    bus_.disconnect(portalService, message.path(), requestInterface, QStringLiteral("Response"),
                    this, SLOT(onResponse(QDBusMessage)));
    // Cleared before the step runs, because the step may call request(), which stores the next
    // path here. It also makes the check in a late method reply fail, so that reply is ignored.
    requestPath_.clear();
    const uint code = arguments[0].toUInt();
    if (code != 0) {
        finish({Outcome::Status::refused,
                {},
                code == 1 ? QStringLiteral("the user declined")
                          : QStringLiteral("the desktop ended the request")});
        return;
    }
    // Moved out before it is called: the step that creates the session goes on to request(), which
    // assigns step_, and that would replace the function while it is still running.
    const auto step = std::move(step_);
    step(demarshalled<QVariantMap>(arguments[1]));
}

void PortalShortcuts::onActivated(const QDBusMessage& message) {
    const QVariantList arguments = message.arguments();
    // Presses that arrive before the outcome has been reported are dropped, as are those of other
    // sessions. After a refusal shortcuts_ is empty, so no name matches below.
    if (!finished_ || arguments.size() < 2 || pathIn(arguments[0]) != session_) {
        return;
    }
    const QString name = arguments[1].toString();
    // The callback may destroy this object: it runs last, from a copy.
    const Callback callback = onPress_;
    for (const Shortcut& shortcut : shortcuts_) {
        if (shortcut.name == name) {
            if (callback) {
                callback(shortcut.id);
            }
            return;
        }
    }
}

// The first outcome wins and later ones are ignored, so done is called at most once even if an
// error and a Response both arrive.
void PortalShortcuts::finish(Outcome outcome) {
    if (finished_) {
        return;
    }
    finished_ = true;
    if (outcome.status != Outcome::Status::bound) {
        shortcuts_.clear(); // nothing is reported without a binding
    }
    // Taken out of the member first, and nothing of this object is used after the call, so the
    // callback does not depend on done_ staying in place while it runs.
    const Done done = std::move(done_);
    if (done) {
        done(outcome);
    }
}

} // namespace pelu::platform
