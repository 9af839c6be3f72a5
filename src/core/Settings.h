#pragma once

#include "bridge/Json.h"
#include "core/Defaults.h"
#include "core/UsageEvent.h"

#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// Every user setting the app keeps in the defaults file, in one table: its key, type, value
// while none is stored, the range a stored number is held to, and the name "setting_changed"
// reports it under. Code that reads or writes a setting names it from here.
//
// A key is the name in the user's file: renaming one resets that setting for every user, so
// the table's test compares each key with a stored file of today's names.
namespace pelu::core::Settings {

struct Switch {
    std::string_view key;
    bool fallback;
    std::optional<SettingName> reportedAs = std::nullopt;
};

struct Whole {
    std::string_view key;
    long long fallback;
    long long least = std::numeric_limits<long long>::min();
    long long most = std::numeric_limits<long long>::max();
};

struct Real {
    std::string_view key;
    double fallback;
    double least = std::numeric_limits<double>::lowest();
    double most = std::numeric_limits<double>::max();
};

// Text, absent until set unless it has a fallback.
struct Text {
    std::string_view key;
    std::optional<std::string_view> fallback = std::nullopt;
};

// ---- the table

// The model's switches.
inline constexpr Switch voiceOn{"voiceOn", true, SettingName::sound};
inline constexpr Switch autoApproveOn{"autoApproveOn", false, SettingName::autoAllow};
inline constexpr Switch heyPeluOn{"heyPeluOn", false, SettingName::heyPelu};
inline constexpr Switch nudgesOn{"nudgesOn", true, SettingName::nudges};
inline constexpr Switch briefOn{"briefOn", true, SettingName::morningBrief};
inline constexpr Switch typingOn{"typingOn", true, SettingName::typing};
inline constexpr Switch breaksOn{"breaksOn", true, SettingName::breaks};
inline constexpr Switch lunchOn{"lunchOn", true, SettingName::lunch};
// Minutes of work between break reminders; minute of the day of the lunch reminder.
inline constexpr Whole breakMinutes{"breakMinutes", 60};
inline constexpr Whole lunchMinute{"lunchMinute", 705};
// The local date ("yyyy-MM-dd") the lunch reminder last spoke.
inline constexpr Text lunchLastDay{"lunchLastDay"};
// The speech voice chosen (none: the system's), and its speed.
inline constexpr Text voiceID{"voiceID"};
inline constexpr Real voiceRate{"voiceRate", 0.52};
// Which brain answers: "local" or "claude" (see core/BrainMode.h).
inline constexpr Text brainMode{"brainMode", "local"};
// The folder that holds the user's projects, chosen or learnt from the first session.
inline constexpr Text projectsFolder{"projectsFolder"};
// The character drawn for the orb: "orb" or "cube" (see orb/Avatar.h).
inline constexpr Text avatar{"avatar"};
// Whether the floating orb is shown.
inline constexpr Switch orbVisible{"orbVisible", true, SettingName::floating};
// Whether anonymous usage counts are sent.
inline constexpr Switch shareUsage{"shareUsage", true};
// Whether the first-run introduction has been finished.
inline constexpr Switch onboarded{"onboarded", false};
// The version that ran last, to tell an update from an install.
inline constexpr Text lastVersion{"lastVersion"};
// The on-device brain's server and model, when the user named them.
inline constexpr Text localBrainURL{"localBrainURL"};
inline constexpr Text localBrainModel{"localBrainModel"};

// ---- reading and writing; the store is the process-wide one unless given

// The stored value held to the setting's range, else (absent or of another type) the fallback.
bool get(const Switch& setting, const Defaults& store = Defaults::standard());
long long get(const Whole& setting, const Defaults& store = Defaults::standard());
double get(const Real& setting, const Defaults& store = Defaults::standard());
std::optional<std::string> get(const Text& setting, const Defaults& store = Defaults::standard());

void set(const Switch& setting, bool value, Defaults& store = Defaults::standard());
void set(const Whole& setting, long long value, Defaults& store = Defaults::standard());
void set(const Real& setting, double value, Defaults& store = Defaults::standard());
// None removes the stored value.
void set(const Text& setting, std::optional<std::string> value,
         Defaults& store = Defaults::standard());

// Whether `changedKey` (from Defaults::changed) names `setting`.
template <class Setting> bool names(const Setting& setting, const QString& changedKey) {
    return changedKey.toStdString() == setting.key;
}

// ---- the whole table, for what walks every key

using Row = std::variant<const Switch*, const Whole*, const Real*, const Text*>;
const std::vector<Row>& all();

std::string_view keyOf(const Row& row);
// Reads the setting through its typed getter, as the file holds it: null for absent text.
bridge::Json read(const Row& row, const Defaults& store = Defaults::standard());
// Writes a value as the file holds it through the setting's typed setter (null removes text).
void write(const Row& row, const bridge::Json& value, Defaults& store = Defaults::standard());

} // namespace pelu::core::Settings
