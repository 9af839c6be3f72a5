#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>

class QDBusPendingCallWatcher;

namespace pelu::platform {

// Tells when the user is likely back at the machine: the system resumed from sleep (logind's
// PrepareForSleep(false) on the system bus), the screen saver ended (ActiveChanged(false) from
// the freedesktop or the GNOME screen saver on the session bus), or this process's login session
// was unlocked (logind's Unlock on the session's object). Only signals sent by the current owner
// of the service's bus name count. A bus that is not connected is skipped.
//
// Lives on the main thread; every signal is delivered there.
class WakeWatcher : public QObject {
    Q_OBJECT

public:
    explicit WakeWatcher(QDBusConnection system = QDBusConnection::systemBus(),
                         QDBusConnection session = QDBusConnection::sessionBus(),
                         QObject* parent = nullptr);
    ~WakeWatcher() override;

    // True once the session's Unlock signal is being listened to: logind has named this
    // process's session, or could not and every session's Unlock counts. False before that, and
    // always without a system bus.
    bool watchingUnlock() const { return watchingUnlock_; }
    // The object path of the session whose Unlock counts; empty while unknown or when any
    // session's counts.
    const QString& sessionPath() const { return sessionPath_; }

signals:
    void woke();

private slots:
    void onPrepareForSleep(bool start);
    void onScreenSaverActiveChanged(bool active);
    void onSessionUnlock();

private:
    void watchSystemBus();
    void watchSessionBus();
    void findSessionByPid();
    void findSessionById();
    void watchUnlock(const QString& path);

    QDBusConnection system_;
    QDBusConnection session_;
    bool watchingUnlock_ = false;
    QString sessionPath_;
};

} // namespace pelu::platform
