#pragma once

#include <QWidget>
#include <functional>

class QPushButton;

namespace pelu::core {
class Pelu;
}

namespace pelu::windows {

// The welcome shown on the first run. "Get started" calls `finish`, once: later presses do
// nothing.
class OnboardingView : public QWidget {
    Q_OBJECT

public:
    OnboardingView(core::Pelu& pelu, std::function<void()> finish, QWidget* parent = nullptr);

    QPushButton& startButton() const { return *start_; }
    bool finished() const { return finished_; }

private:
    void complete();

    std::function<void()> finish_;
    bool finished_ = false;
    QPushButton* start_ = nullptr;
};

} // namespace pelu::windows
