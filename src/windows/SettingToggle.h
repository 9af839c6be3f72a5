#pragma once

#include <QString>
#include <QWidget>

class QLabel;

namespace pelu::windows {

class Switch;

// A setting that is on or off: its title over a one-sentence detail that wraps, and the
// switch at the right edge. The switch is named after the title for screen readers and is
// what Tab reaches. Disabling the row dims it and makes the switch inert.
class SettingToggle : public QWidget {
    Q_OBJECT

public:
    SettingToggle(const QString& title, const QString& detail, QWidget* parent = nullptr);

    Switch& toggle() const { return *switch_; }
    QLabel& titleLabel() const { return *title_; }
    QLabel& detailLabel() const { return *detail_; }

private:
    QLabel* title_ = nullptr;
    QLabel* detail_ = nullptr;
    Switch* switch_ = nullptr;
};

} // namespace pelu::windows
