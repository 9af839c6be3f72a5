/*
 * Turns the raw input events of keyboards that have KEY_FN into KeyEvent callbacks. scan() brings
 * the list of open devices into line with the folder and gives each new one a socket notifier,
 * which calls read() when input arrives. read() empties the device and hands its key events to
 * onKey. A read error goes through forget() to close(), which scan() also uses for nodes that have
 * vanished. The folder watch and forget() only call onDevicesChanged: another keyboard is opened
 * when scan() is called again.
 */
#include "platform/EvdevKeys.h"

#include "platform/Log.h"

#include <QPointer>
#include <QSocketNotifier>
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <libevdev/libevdev.h>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace pelu::platform {

struct EvdevKeys::Device {
    std::filesystem::path path;
    int fd = -1;
    libevdev* evdev = nullptr;
    std::unique_ptr<QSocketNotifier> notifier;

    // The notifier is switched off first because, as a member, it outlives this body, while the
    // descriptor it watches is closed here. libevdev_free() accepts null and leaves the descriptor
    // open, so a device can be dropped at whatever stage of opening it failed.
    ~Device() {
        if (notifier)
            notifier->setEnabled(false);
        libevdev_free(evdev);
        if (fd >= 0)
            ::close(fd);
    }
};

namespace {

bool isEventNode(const std::filesystem::path& path) {
    return path.filename().string().starts_with("event");
}

KeyEvent::Key keyOf(unsigned code) {
    switch (code) {
    case KEY_FN:
        return KeyEvent::Key::fn;
    case KEY_LEFTSHIFT:
    case KEY_RIGHTSHIFT:
    case KEY_LEFTCTRL:
    case KEY_RIGHTCTRL:
    case KEY_LEFTALT:
    case KEY_RIGHTALT:
    case KEY_LEFTMETA:
    case KEY_RIGHTMETA:
    case KEY_CAPSLOCK:
        return KeyEvent::Key::modifier;
    default:
        return KeyEvent::Key::other;
    }
}

// The kernel sends 1 for a press, 0 for a release and 2 for autorepeat, so KEY_LEFTSHIFT with
// value 1 becomes modifier down. Other event types, such as the EV_SYN that ends a report, give
// nothing.
std::optional<KeyEvent> keyEvent(const input_event& event) {
    if (event.type != EV_KEY)
        return std::nullopt;
    KeyEvent key;
    key.key = keyOf(event.code);
    switch (event.value) {
    case 0:
        key.kind = KeyEvent::Kind::up;
        break;
    case 1:
        key.kind = KeyEvent::Kind::down;
        break;
    default:
        key.kind = KeyEvent::Kind::repeat;
        break;
    }
    return key;
}

} // namespace

EvdevKeys::EvdevKeys(std::filesystem::path folder) : folder_(std::move(folder)) {
    QObject::connect(&watcher_, &QFileSystemWatcher::directoryChanged, &watcher_,
                     [this] { onDevicesChanged(); });
}

EvdevKeys::~EvdevKeys() = default;

KeyboardScan EvdevKeys::scan() {
    const QString folder = QString::fromStdString(folder_.string());
    // Tested on each scan, so a folder that was missing at first is watched from the first scan
    // that finds it.
    if (watcher_.directories().isEmpty() && std::filesystem::is_directory(folder_))
        watcher_.addPath(folder);

    // A keyboard whose node is gone is closed even if reading it has not failed yet.
    for (std::size_t i = devices_.size(); i-- > 0;) {
        // Going from the back keeps the indices still to come valid, since close() erases from
        // devices_.
        if (std::error_code gone; !std::filesystem::exists(devices_[i]->path, gone))
            close(*devices_[i]);
    }

    KeyboardScan found;
    std::error_code error;
    std::vector<std::filesystem::path> nodes;
    for (const auto& entry : std::filesystem::directory_iterator(folder_, error)) {
        if (isEventNode(entry.path()))
            nodes.push_back(entry.path());
    }
    std::sort(nodes.begin(), nodes.end());
    for (const std::filesystem::path& path : nodes) {
        if (std::any_of(devices_.begin(), devices_.end(),
                        [&](const auto& device) { return device->path == path; }))
            continue;
        auto device = std::make_unique<Device>();
        device->path = path;
        device->fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (device->fd < 0) {
            // Only a permission error counts as denied; a node that vanished since the listing is
            // just skipped.
            if (errno == EACCES || errno == EPERM)
                found.denied = true;
            continue;
        }
        struct stat status {};
        // From here on, leaving the iteration early destroys the Device, which closes its
        // descriptor.
        if (::fstat(device->fd, &status) != 0 || !S_ISCHR(status.st_mode))
            continue;
        if (libevdev_new_from_fd(device->fd, &device->evdev) != 0) {
            device->evdev = nullptr;
            continue;
        }
        if (!libevdev_has_event_code(device->evdev, EV_KEY, KEY_FN))
            continue;
        // The Device lives on the heap, so this pointer stays good when devices_ grows or shifts.
        // The connection ends with the notifier, its context object.
        Device* raw = device.get();
        device->notifier = std::make_unique<QSocketNotifier>(device->fd, QSocketNotifier::Read);
        QObject::connect(device->notifier.get(), &QSocketNotifier::activated,
                         device->notifier.get(), [this, raw] { read(*raw); });
        qCInfo(logFn()).noquote() << "reading fn from" << QString::fromStdString(path.string())
                                  << QString::fromUtf8(libevdev_get_name(device->evdev));
        devices_.push_back(std::move(device));
    }
    // Keyboards opened by earlier scans count too.
    found.fnOpen = !devices_.empty();
    return found;
}

void EvdevKeys::read(Device& device) {
    unsigned flags = LIBEVDEV_READ_FLAG_NORMAL;
    for (;;) {
        input_event event{};
        const int result = libevdev_next_event(device.evdev, flags, &event);
        // In normal mode this means nothing is left to read. In sync mode it means the catch-up is
        // complete, and normal reading resumes because newer events may be waiting.
        if (result == -EAGAIN) {
            if (flags == LIBEVDEV_READ_FLAG_NORMAL)
                return;
            flags = LIBEVDEV_READ_FLAG_NORMAL;
            continue;
        }
        if (result != LIBEVDEV_READ_STATUS_SUCCESS && result != LIBEVDEV_READ_STATUS_SYNC) {
            // The device is destroyed by this call, so the loop must end without touching it
            // again.
            forget(device);
            return;
        }
        // Events were dropped: what follows, read in sync mode, is the difference between what
        // was last seen and the device's state now, so a release lost in the gap still comes.
        if (result == LIBEVDEV_READ_STATUS_SYNC)
            flags = LIBEVDEV_READ_FLAG_SYNC;
        if (const std::optional<KeyEvent> key = keyEvent(event))
            onKey(*key);
    }
}

// The path is logged before close() frees the device. Listeners are told last, so a scan() made
// from onDevicesChanged finds the list already without it.
void EvdevKeys::forget(Device& device) {
    qCInfo(logFn()).noquote() << "keyboard gone:" << QString::fromStdString(device.path.string());
    close(device);
    onDevicesChanged();
}

void EvdevKeys::close(Device& device) {
    const auto it = std::find_if(devices_.begin(), devices_.end(),
                                 [&](const auto& open) { return open.get() == &device; });
    if (it == devices_.end())
        return;
    // Asked while evdev still exists; it holds the key state as of the last event read.
    const bool fnHeld = libevdev_get_event_value(device.evdev, EV_KEY, KEY_FN) != 0;
    std::unique_ptr<Device> gone = std::move(*it);
    devices_.erase(it);
    // This may run inside the notifier's own signal: it is deleted once the signal has returned.
    gone->notifier->setEnabled(false);
    // Once released, the notifier is no longer seen by ~Device(), which then frees only evdev and
    // the descriptor.
    gone->notifier.release()->deleteLater();
    gone.reset();
    if (fnHeld)
        onKey({KeyEvent::Key::fn, KeyEvent::Kind::up});
}

} // namespace pelu::platform
