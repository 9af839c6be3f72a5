#pragma once

#include <QDBusConnection>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <cstdint>
#include <functional>
#include <vector>

class QDBusArgument;
class QDBusMessage;

namespace pelu::platform {

// System-wide shortcuts through the desktop portal's GlobalShortcuts interface
// (org.freedesktop.portal.Desktop on the session bus), for Wayland sessions, where an X11 grab
// fires only while an X11 window has the focus. One session is created and every shortcut is
// bound to it in one call; the desktop may ask the user to confirm them. An activation is then
// reported on the main thread with the identifier the shortcut was bound under.
//
// The portal answers each call later, with the Response signal of a request object; bind()
// reports the outcome once. Only signals from the portal's current owner count.
class PortalShortcuts : public QObject {
    Q_OBJECT

public:
    struct Shortcut {
        std::uint32_t id = 0; // reported on activation
        QString name;         // the shortcut's identifier at the portal
        QString description;  // shown to the user in the desktop's dialog
        QString trigger;      // the preferred keys, as "CTRL+ALT+LOGO+y"
    };

    // What bind() came to: the identifiers the desktop bound, or why none were.
    struct Outcome {
        enum class Status { bound, missing, refused } status = Status::bound;
        std::vector<std::uint32_t> bound;
        QString reason; // empty when bound
    };

    using Callback = std::function<void(std::uint32_t id)>;
    using Done = std::function<void(const Outcome&)>;

    PortalShortcuts(QDBusConnection bus, Callback onPress, QObject* parent = nullptr);
    ~PortalShortcuts() override;
    PortalShortcuts(const PortalShortcuts&) = delete;
    PortalShortcuts& operator=(const PortalShortcuts&) = delete;

    // Checks that the portal has the interface, creates a session and binds `shortcuts`; `done`
    // is called once. `missing`: no session bus, no portal, or no GlobalShortcuts on it.
    // `refused`: the portal was there but a call failed, or the user or the desktop declined.
    // Runs once per object.
    void bind(std::vector<Shortcut> shortcuts, Done done);

    // The session's object path once created; empty before.
    const QString& sessionPath() const { return session_; }

    // One element of the portal's a(sa{sv}) lists of shortcuts, as it travels on the bus.
    struct Entry {
        QString name;
        QVariantMap properties;
    };
    // Makes Entry and its list known to QtDBus; safe to call more than once.
    static void registerTypes();

private slots:
    void onResponse(const QDBusMessage& message);
    void onActivated(const QDBusMessage& message);

private:
    void createSession();
    void bindShortcuts();
    // Makes a call whose answer comes as a Response on a request object; `step` gets its
    // results.
    void request(const QString& method, QVariantList arguments, QVariantMap options,
                 std::function<void(const QVariantMap&)> step);
    void watchRequest(const QString& path);
    void finish(Outcome outcome);

    QDBusConnection bus_;
    Callback onPress_;
    Done done_;
    std::vector<Shortcut> shortcuts_;
    QString session_;
    // The request whose Response is awaited, and what to do with its results.
    QString requestPath_;
    std::function<void(const QVariantMap&)> step_;
    bool finished_ = false;
};

QDBusArgument& operator<<(QDBusArgument& argument, const PortalShortcuts::Entry& entry);
const QDBusArgument& operator>>(const QDBusArgument& argument, PortalShortcuts::Entry& entry);

} // namespace pelu::platform

Q_DECLARE_METATYPE(pelu::platform::PortalShortcuts::Entry)
