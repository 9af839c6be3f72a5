#include "core/Defaults.h"

#include "bridge/SupportFolder.h"
#include "platform/Log.h"
#include "platform/Paths.h"

#include <climits>

namespace pelu::core {

using bridge::Json;

namespace fs = std::filesystem;

Defaults::Defaults(fs::path file, QObject* parent, bridge::WallClock now)
    : QObject(parent), file_(std::move(file)), now_(std::move(now)) {
    reload();
}

std::filesystem::path Defaults::standardFile() {
    return platform::configHome() / "pelu" / "defaults.json";
}

Defaults& Defaults::standard() {
    static Defaults* defaults = new Defaults(standardFile());
    return *defaults;
}

void Defaults::reload() {
    values_ = Json::object();
    savable_ = true;
    const pelu::Expected<std::string, std::error_code> text =
        bridge::SupportFolder::readFile(file_);
    if (!text) {
        if (text.error() != std::errc::no_such_file_or_directory) {
            keepAside(text.error().message());
        }
        return;
    }
    std::optional<Json> decoded = bridge::decodeJson(*text);
    if (!decoded || !decoded->is_object()) {
        keepAside(decoded ? "not a JSON object" : text->empty() ? "empty" : "not valid JSON");
        return;
    }
    values_ = std::move(*decoded);
}

void Defaults::keepAside(const std::string& reason) {
    const pelu::Expected<fs::path, std::error_code> kept =
        bridge::SupportFolder::keepAside(file_, now_());
    if (kept) {
        qCWarning(platform::logApp(),
                  "settings file %s unreadable (%s): kept as %s, using the defaults", file_.c_str(),
                  reason.c_str(), kept->c_str());
        return;
    }
    savable_ = false;
    qCWarning(platform::logApp(),
              "settings file %s unreadable (%s) and couldn't be kept aside (%s): using the "
              "defaults without saving them",
              file_.c_str(), reason.c_str(), kept.error().message().c_str());
}

bool Defaults::contains(const std::string& key) const {
    return values_.contains(key);
}

std::optional<bool> Defaults::boolValue(const std::string& key) const {
    auto it = values_.find(key);
    return it != values_.end() && it->is_boolean() ? std::optional(it->get<bool>()) : std::nullopt;
}

std::optional<long long> Defaults::integerValue(const std::string& key) const {
    auto it = values_.find(key);
    if (it == values_.end() || !it->is_number_integer()) {
        return std::nullopt;
    }
    if (it->is_number_unsigned() && it->get<unsigned long long>() > LLONG_MAX) {
        return std::nullopt;
    }
    return it->get<long long>();
}

std::optional<double> Defaults::doubleValue(const std::string& key) const {
    auto it = values_.find(key);
    return it != values_.end() && it->is_number() ? std::optional(it->get<double>()) : std::nullopt;
}

std::optional<std::string> Defaults::stringValue(const std::string& key) const {
    return bridge::optionalString(values_, key);
}

void Defaults::set(const std::string& key, Json value) {
    values_[key] = std::move(value);
    save();
    emit changed(QString::fromStdString(key));
}

void Defaults::remove(const std::string& key) {
    if (values_.erase(key) > 0) {
        save();
        emit changed(QString::fromStdString(key));
    }
}

void Defaults::save() {
    if (!savable_) {
        return;
    }
    const std::string text = values_.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
    if (const std::error_code error = bridge::SupportFolder::writeThroughLinks(text, file_, 0600)) {
        // The value still holds for this run; only keeping it failed.
        qCWarning(platform::logApp(), "could not save settings: %s", error.message().c_str());
    }
}

bool defaultsBool(const std::string& key, bool fallback) {
    return Defaults::standard().boolValue(key).value_or(fallback);
}

} // namespace pelu::core
