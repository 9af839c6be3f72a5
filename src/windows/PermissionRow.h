#pragma once

#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

class QLabel;
class QPushButton;

namespace pelu::windows {

// One thing the voice features need, on a card: a state mark, the title, and while the need is
// not met a button that does something about it. A met need is a green card with a check mark
// and no button; an unknown state shows an information mark.
class PermissionRow : public QWidget {
    Q_OBJECT

public:
    PermissionRow(const QString& title, const QString& action, std::function<void()> run,
                  QWidget* parent = nullptr);

    // True met, false not met, none when the system tells no state.
    void setOk(std::optional<bool> ok);
    std::optional<bool> ok() const { return ok_; }

    // The mark shown for a state.
    static QString mark(std::optional<bool> ok);

    QLabel& markLabel() const { return *mark_; }
    QLabel& titleLabel() const { return *title_; }
    QPushButton& button() const { return *button_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* mark_ = nullptr;
    QLabel* title_ = nullptr;
    QPushButton* button_ = nullptr;
    std::optional<bool> ok_;
};

} // namespace pelu::windows
