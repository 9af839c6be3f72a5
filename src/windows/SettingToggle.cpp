/*
 * Joins a column of two labels and a switch into one row. The row keeps no on/off state of its
 * own: callers read, set and connect to the switch through toggle().
 */
#include "windows/SettingToggle.h"

#include "orb/Theme.h"
#include "windows/DarkLook.h"
#include "windows/Switch.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace pelu::windows {

SettingToggle::SettingToggle(const QString& title, const QString& detail, QWidget* parent)
    : QWidget(parent) {
    title_ = textLabel(title, 12.5, QFont::Medium, {}, true, this);
    detail_ = textLabel(detail, 10.5, QFont::Normal, orb::Theme::textSecondary(), true, this);
    switch_ = new Switch(this);
    switch_->setAccessibleName(title);
    // The detail is passed on too, since the focus lands on the switch and not on the label that
    // shows it.
    switch_->setAccessibleDescription(detail);

    auto* text = new QVBoxLayout;
    text->setSpacing(2);
    text->setContentsMargins(0, 0, 0, 0);
    text->addWidget(title_);
    text->addWidget(detail_);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    layout->addLayout(text, 1);
    layout->addWidget(switch_, 0, Qt::AlignVCenter);
}

} // namespace pelu::windows
