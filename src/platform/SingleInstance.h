#pragma once

#include <QLockFile>
#include <QObject>
#include <QString>
#include <chrono>

class QLocalServer;

namespace pelu::platform {

// One running instance per folder it guards. The instance that runs holds a lock file in that
// private folder for as long as it runs, and listens on a local socket beside
// it; a later start finds the lock taken and asks, over that socket, that the running instance
// show itself. A lock left by an instance that was killed is taken over: its process is gone, and
// the kernel has dropped its hold on the file.
//
// Lives on the main thread; `showRequested` is delivered there.
class SingleInstance : public QObject {
    Q_OBJECT

public:
    enum class Claim {
        // This process holds the lock and listens for later starts.
        first,
        // Another instance holds the lock and answered that it shows itself.
        handedOver,
        // Another instance holds the lock but neither answered nor let go of it in time.
        unanswered,
        // No lock could be made in the folder (missing or not writable).
        unavailable,
    };

    // `folder` holds the lock and the socket; by default the session's runtime folder
    // ($XDG_RUNTIME_DIR).
    explicit SingleInstance(const QString& folder = runtimeFolder(), QObject* parent = nullptr);
    ~SingleInstance() override;

    // Takes the lock, or asks the instance that holds it to show itself. While that instance
    // neither answers nor lets go (it is still starting, or quitting to be started again),
    // tries again until `wait` has passed. Call once.
    Claim claim(std::chrono::milliseconds wait);

    const QString& socketPath() const { return socketPath_; }

    static QString runtimeFolder();

signals:
    // A later start asked this instance to show itself.
    void showRequested();

private:
    // True when the holder of the lock answered before `deadline`.
    bool askHolder(std::chrono::steady_clock::time_point deadline);
    bool listen();
    void serveConnection();

    QString lockPath_;
    QString socketPath_;
    QLockFile lock_;
    QLocalServer* server_ = nullptr;
};

} // namespace pelu::platform
