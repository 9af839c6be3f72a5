#pragma once

#include <QWidget>

namespace pelu::core {
class Pelu;
}

namespace pelu::windows {

class SettingToggle;

// The welcome's last page: how to reach Pelu, and the two switches a new user decides on
// first: opening at login (through the model, which shows what the system reports after the
// change) and sharing anonymous usage counts (the user default "shareUsage"). The switches
// follow changes made elsewhere without setting anything themselves.
class TryItPage : public QWidget {
    Q_OBJECT

public:
    explicit TryItPage(core::Pelu& pelu, QWidget* parent = nullptr);

    SettingToggle& launchAtLogin() const { return *launchAtLogin_; }
    SettingToggle& shareUsage() const { return *shareUsage_; }

private:
    void sync();

    core::Pelu& pelu_;
    SettingToggle* launchAtLogin_ = nullptr;
    SettingToggle* shareUsage_ = nullptr;
};

} // namespace pelu::windows
