/*
 * Reads and writes typed settings in a Defaults store, using the key and fallback each table entry
 * carries. The typed get and set do the work; the functions on Row let code that walks the whole
 * table reach them without knowing a setting's type. Number limits are applied on reading and not
 * on writing, so a stored value out of range stays in the store as it was.
 */
#include "core/Settings.h"

#include <algorithm>

namespace pelu::core::Settings {

namespace {

std::string keyString(std::string_view key) {
    return std::string(key);
}

} // namespace

bool get(const Switch& setting, const Defaults& store) {
    return store.boolValue(keyString(setting.key)).value_or(setting.fallback);
}

long long get(const Whole& setting, const Defaults& store) {
    // The fallback is clamped too. With least 10 and most 90, a stored 120 reads as 90, while the
    // default limits let every value through.
    return std::clamp(store.integerValue(keyString(setting.key)).value_or(setting.fallback),
                      setting.least, setting.most);
}

double get(const Real& setting, const Defaults& store) {
    return std::clamp(store.doubleValue(keyString(setting.key)).value_or(setting.fallback),
                      setting.least, setting.most);
}

std::optional<std::string> get(const Text& setting, const Defaults& store) {
    if (std::optional<std::string> value = store.stringValue(keyString(setting.key)))
        return value;
    if (setting.fallback)
        return std::string(*setting.fallback);
    return std::nullopt;
}

void set(const Switch& setting, bool value, Defaults& store) {
    store.set(keyString(setting.key), value);
}

void set(const Whole& setting, long long value, Defaults& store) {
    store.set(keyString(setting.key), value);
}

void set(const Real& setting, double value, Defaults& store) {
    store.set(keyString(setting.key), value);
}

void set(const Text& setting, std::optional<std::string> value, Defaults& store) {
    if (value)
        store.set(keyString(setting.key), std::move(*value));
    else
        store.remove(keyString(setting.key));
}

const std::vector<Row>& all() {
    // Holds pointers to the table's constants, which live as long as the program. A new setting
    // has to be added here as well, or code that walks the rows misses it.
    static const std::vector<Row> rows{
        &voiceOn,   &autoApproveOn, &heyPeluOn,      &nudgesOn,        &briefOn,      &typingOn,
        &breaksOn,  &lunchOn,       &breakMinutes,   &lunchMinute,     &lunchLastDay, &voiceID,
        &voiceRate, &brainMode,     &projectsFolder, &avatar,          &orbVisible,   &shareUsage,
        &onboarded, &lastVersion,   &localBrainURL,  &localBrainModel,
    };
    return rows;
}

std::string_view keyOf(const Row& row) {
    return std::visit([](const auto* setting) { return setting->key; }, row);
}

bridge::Json read(const Row& row, const Defaults& store) {
    return std::visit(
        [&store](const auto* setting) -> bridge::Json {
            const auto value = get(*setting, store);
            // The const matters: value is declared const auto, so its type is the const optional,
            // and without it text would take the other branch.
            if constexpr (std::is_same_v<decltype(value), const std::optional<std::string>>) {
                return value ? bridge::Json(*value) : bridge::Json();
            } else {
                return value;
            }
        },
        row);
}

void write(const Row& row, const bridge::Json& value, Defaults& store) {
    std::visit(
        [&](const auto* setting) {
            using Setting = std::remove_cvref_t<decltype(*setting)>;
            // Null means removal for text alone; the other types convert the value directly. The
            // last branch serves Real, and would also take a type newly added to Row.
            if constexpr (std::is_same_v<Setting, Text>) {
                set(*setting,
                    value.is_null() ? std::nullopt : std::optional(value.get<std::string>()),
                    store);
            } else if constexpr (std::is_same_v<Setting, Switch>) {
                set(*setting, value.get<bool>(), store);
            } else if constexpr (std::is_same_v<Setting, Whole>) {
                set(*setting, value.get<long long>(), store);
            } else {
                set(*setting, value.get<double>(), store);
            }
        },
        row);
}

} // namespace pelu::core::Settings
