#pragma once

#include <fcntl.h>
#include <filesystem>
#include <initializer_list>
#include <libevdev/libevdev-uinput.h>
#include <libevdev/libevdev.h>
#include <string>
#include <unistd.h>

namespace pelu::test {

// A virtual keyboard made through the kernel's uinput device: it shows up as a new
// /dev/input/event* node and types what the test writes. Needs write access to /dev/uinput;
// `made()` is false where there is none (a container without the device, or no permission).
class UinputKeyboard {
public:
    // A keyboard with `keys` (KEY_* codes), named `name`.
    UinputKeyboard(const std::string& name, std::initializer_list<unsigned> keys) {
        libevdev* device = libevdev_new();
        libevdev_set_name(device, name.c_str());
        libevdev_enable_event_type(device, EV_KEY);
        for (unsigned key : keys)
            libevdev_enable_event_code(device, EV_KEY, key, nullptr);
        const int fd = ::open("/dev/uinput", O_RDWR | O_CLOEXEC);
        if (fd >= 0 && libevdev_uinput_create_from_device(device, fd, &uinput_) != 0) {
            uinput_ = nullptr;
        }
        if (!uinput_ && fd >= 0)
            ::close(fd);
        fd_ = uinput_ ? fd : -1;
        libevdev_free(device);
    }
    ~UinputKeyboard() { unplug(); }
    UinputKeyboard(const UinputKeyboard&) = delete;
    UinputKeyboard& operator=(const UinputKeyboard&) = delete;

    // Why a test that needs a virtual keyboard cannot run here, or empty when it can.
    static std::string unavailableReason() {
        if (!std::filesystem::exists("/dev/uinput"))
            return "no /dev/uinput here: the kernel's uinput module is not loaded or not shared";
        if (::access("/dev/uinput", W_OK) != 0)
            return "no write access to /dev/uinput";
        return {};
    }

    bool made() const { return uinput_ != nullptr; }
    // The device node, such as /dev/input/event7.
    std::string node() const {
        const char* path = uinput_ ? libevdev_uinput_get_devnode(uinput_) : nullptr;
        return path ? path : "";
    }

    // Presses (1), releases (0) or repeats (2) a key, and sends it at once.
    void key(unsigned code, int value) {
        if (!uinput_)
            return;
        libevdev_uinput_write_event(uinput_, EV_KEY, code, value);
        libevdev_uinput_write_event(uinput_, EV_SYN, SYN_REPORT, 0);
    }

    // Takes the keyboard away, as pulling its cable would.
    void unplug() {
        if (uinput_)
            libevdev_uinput_destroy(uinput_);
        uinput_ = nullptr;
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

private:
    libevdev_uinput* uinput_ = nullptr;
    int fd_ = -1;
};

} // namespace pelu::test
