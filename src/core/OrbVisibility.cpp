#include "core/OrbVisibility.h"

#include "core/Analytics.h"
#include "core/Settings.h"
#include "core/UsageEvent.h"

namespace pelu::core {

OrbVisibility::OrbVisibility(QObject* parent)
    : QObject(parent), isOn_(Settings::get(Settings::orbVisible)) {}

void OrbVisibility::setIsOn(bool on) {
    const bool changed = on != isOn_;
    isOn_ = on;
    if (changed)
        emit isOnChanged(on);
    Settings::set(Settings::orbVisible, on);
    Analytics::track(UsageEvent::settingChanged(*Settings::orbVisible.reportedAs, on));
    onChange(on);
}

} // namespace pelu::core
