#pragma once

#include <QObject>
#include <functional>

namespace pelu::core {

// Whether the floating orb is shown, stored under the user default "orbVisible" (true unless it
// holds false). Every set stores the value, counts the change and calls `onChange`, even when
// the value is the same; observers hear of real changes only.
class OrbVisibility : public QObject {
    Q_OBJECT

public:
    explicit OrbVisibility(QObject* parent = nullptr);

    bool isOn() const { return isOn_; }
    void setIsOn(bool on);

    // Shows or hides the panel; set by the application at start-up.
    std::function<void(bool)> onChange = [](bool) {};

signals:
    void isOnChanged(bool on);

private:
    bool isOn_ = true;
};

} // namespace pelu::core
