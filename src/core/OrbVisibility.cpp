#include "core/OrbVisibility.h"

#include "core/Analytics.h"
#include "core/Defaults.h"
#include "core/UsageEvent.h"

namespace pelu::core {

OrbVisibility::OrbVisibility(QObject* parent)
    : QObject(parent), isOn_(Defaults::standard().boolValue("orbVisible").value_or(true)) {}

void OrbVisibility::setIsOn(bool on) {
    const bool changed = on != isOn_;
    isOn_ = on;
    if (changed)
        emit isOnChanged(on);
    Defaults::standard().set("orbVisible", on);
    Analytics::track(UsageEvent::settingChanged(SettingName::floating, on));
    onChange(on);
}

} // namespace pelu::core
