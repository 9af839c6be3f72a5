#pragma once

#include <QWidget>

namespace pelu::core {
class Pelu;
}

namespace pelu::windows {

// The welcome's last page: how to reach Pelu, and the two switches a new user decides on
// first: opening at login, and sharing anonymous usage counts.
class TryItPage : public QWidget {
    Q_OBJECT

public:
    explicit TryItPage(core::Pelu& pelu, QWidget* parent = nullptr);

private:
    core::Pelu& pelu_;
};

} // namespace pelu::windows
