/*
 * Subscribes to the D-Bus signals for resume, the end of the screen saver and unlock, and funnels
 * them into the single signal woke(). The constructor subscribes to sleep and screen saver signals
 * at once, but the unlock subscription has to wait until logind says which session to listen to.
 * That search runs through asynchronous replies: by process id, then by XDG_SESSION_ID, and at
 * last without a session. It needs a running event loop, so watchingUnlock() is still false just
 * after construction. A subscription that fails is logged and leaves the others working.
 */
#include "platform/WakeWatcher.h"

#include "platform/Log.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QtGlobal>
#include <unistd.h>

namespace pelu::platform {

namespace {

const QString loginService = QStringLiteral("org.freedesktop.login1");
const QString loginPath = QStringLiteral("/org/freedesktop/login1");
const QString loginManager = QStringLiteral("org.freedesktop.login1.Manager");
const QString loginSession = QStringLiteral("org.freedesktop.login1.Session");

// Each screen saver's bus name is also its interface. Their signals are taken from any object
// path: some screen savers send them on more than one, and a repeated wake is harmless.
const char* const screenSavers[] = {"org.freedesktop.ScreenSaver", "org.gnome.ScreenSaver"};

} // namespace

// The connections are kept as members because the replies from logind arrive after the constructor
// has returned, and the later steps use system_ again.
WakeWatcher::WakeWatcher(QDBusConnection system, QDBusConnection session, QObject* parent)
    : QObject(parent), system_(std::move(system)), session_(std::move(session)) {
    watchSystemBus();
    watchSessionBus();
}

WakeWatcher::~WakeWatcher() = default;

void WakeWatcher::watchSystemBus() {
    if (!system_.isConnected()) {
        qCDebug(logApp) << "No system bus: resume and unlock are not watched";
        return;
    }
    // The signal's boolean argument has to match the slot's signature. A failure here does not end
    // the method, since watching for unlock does not depend on it.
    if (!system_.connect(loginService, loginPath, loginManager, QStringLiteral("PrepareForSleep"),
                         this, SLOT(onPrepareForSleep(bool)))) {
        qCDebug(logApp) << "Cannot watch for resume:" << system_.lastError().message();
    }
    findSessionByPid();
}

void WakeWatcher::watchSessionBus() {
    if (!session_.isConnected()) {
        qCDebug(logApp) << "No session bus: the screen saver is not watched";
        return;
    }
    for (const char* name : screenSavers) {
        const QString service = QString::fromLatin1(name);
        if (!session_.connect(service, QString(), service, QStringLiteral("ActiveChanged"), this,
                              SLOT(onScreenSaverActiveChanged(bool)))) {
            qCDebug(logApp) << "Cannot watch" << service << ":" << session_.lastError().message();
        }
    }
}

// Asks logind which session this process belongs to, without blocking the main thread.
void WakeWatcher::findSessionByPid() {
    QDBusMessage call = QDBusMessage::createMethodCall(loginService, loginPath, loginManager,
                                                       QStringLiteral("GetSessionByPID"));
    // GetSessionByPID takes an unsigned 32-bit number, while pid_t is signed; without the cast the
    // call would carry the wrong D-Bus type.
    call << static_cast<uint>(getpid());
    // With this object as parent, the watcher goes away with it if no reply has come by then, and
    // the lambda is not run on a destroyed object.
    auto* pending = new QDBusPendingCallWatcher(system_.asyncCall(call), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this,
            [this](QDBusPendingCallWatcher* watcher) {
                // The watcher is still emitting finished() here, so it is deleted later from the
                // event loop, not at once. The reply can thus still be read from it below.
                watcher->deleteLater();
                const QDBusPendingReply<QDBusObjectPath> reply = *watcher;
                if (reply.isError()) {
                    qCDebug(logApp)
                        << "logind has no session for this process:" << reply.error().message();
                    findSessionById();
                    return;
                }
                watchUnlock(reply.value().path());
            });
}

// The session named by the environment, for a process that logind could not place (one started
// outside the session's process tree).
void WakeWatcher::findSessionById() {
    const QString id = qEnvironmentVariable("XDG_SESSION_ID");
    // An unset variable and an empty one are treated alike: there is no session to ask for, so the
    // subscription is made without a path.
    if (id.isEmpty()) {
        watchUnlock(QString());
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(loginService, loginPath, loginManager,
                                                       QStringLiteral("GetSession"));
    call << id;
    auto* pending = new QDBusPendingCallWatcher(system_.asyncCall(call), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this,
            [this](QDBusPendingCallWatcher* watcher) {
                watcher->deleteLater();
                const QDBusPendingReply<QDBusObjectPath> reply = *watcher;
                if (reply.isError()) {
                    qCDebug(logApp) << "logind does not know the session of XDG_SESSION_ID:"
                                    << reply.error().message();
                    watchUnlock(QString());
                    return;
                }
                watchUnlock(reply.value().path());
            });
}

// An empty path listens to every session's Unlock; logind is still the only sender that counts.
void WakeWatcher::watchUnlock(const QString& path) {
    // Each route through the session search ends in one call of this method at most, so an unlock
    // is not subscribed to twice.
    if (!system_.connect(loginService, path, loginSession, QStringLiteral("Unlock"), this,
                         SLOT(onSessionUnlock()))) {
        qCDebug(logApp) << "Cannot watch for unlock:" << system_.lastError().message();
        return;
    }
    // Both fields change only after the subscription succeeded; on failure sessionPath_ stays
    // empty and watchingUnlock_ false.
    sessionPath_ = path;
    watchingUnlock_ = true;
}

void WakeWatcher::onPrepareForSleep(bool start) {
    // logind sends true before the machine sleeps and false after it resumes; only the second is a
    // wake.
    if (!start) {
        emit woke();
    }
}

void WakeWatcher::onScreenSaverActiveChanged(bool active) {
    if (!active) {
        emit woke();
    }
}

void WakeWatcher::onSessionUnlock() {
    emit woke();
}

} // namespace pelu::platform
