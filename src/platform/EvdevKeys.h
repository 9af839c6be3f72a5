#pragma once

#include "platform/KeyEvents.h"

#include <QFileSystemWatcher>
#include <filesystem>
#include <memory>
#include <vector>

namespace pelu::platform {

// The keyboards of the Linux input layer: every device node event* in /dev/input (or the
// folder given) that reports an fn key (KEY_FN). The devices are only read, never grabbed,
// so every other program still gets every key. A device is opened without blocking and read
// when the main loop finds input on it; a node that is not a character device, or not an
// input device, is left alone. Reading them takes read access to /dev/input, which the input
// group grants. Devices plugged in later are seen through a watch on the folder. Main thread.
class EvdevKeys : public KeyEvents {
public:
    explicit EvdevKeys(std::filesystem::path folder = "/dev/input");
    ~EvdevKeys() override;
    EvdevKeys(const EvdevKeys&) = delete;
    EvdevKeys& operator=(const EvdevKeys&) = delete;

    KeyboardScan scan() override;

    // How many keyboards with an fn key are open now.
    std::size_t openCount() const { return devices_.size(); }

private:
    struct Device;
    void read(Device& device);
    // A device that failed: closed, and the change reported.
    void forget(Device& device);
    // Closes a device; a keyboard that goes away with fn held reports fn up.
    void close(Device& device);

    std::filesystem::path folder_;
    std::vector<std::unique_ptr<Device>> devices_;
    QFileSystemWatcher watcher_;
};

} // namespace pelu::platform
