#include "Defaults.h"

#include "bridge/SupportFolder.h"
#include "platform/Log.h"
#include "platform/Paths.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace pelu::core {

using bridge::Json;

Defaults::Defaults(std::filesystem::path file, QObject* parent)
    : QObject(parent), file_(std::move(file)) {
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
    std::ifstream in(file_, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    std::optional<Json> decoded = bridge::decodeJson(text.str());
    values_ = decoded && decoded->is_object() ? std::move(*decoded) : Json::object();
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
    std::error_code error;
    std::filesystem::create_directories(file_.parent_path(), error);
    std::string text = values_.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
    if (!error) {
        error = bridge::SupportFolder::writePrivately(text, file_);
    }
    if (error) {
        // The value still holds for this run; only keeping it failed.
        qCWarning(platform::logApp(), "could not save settings: %s", error.message().c_str());
    }
}

bool defaultsBool(const std::string& key, bool fallback) {
    return Defaults::standard().boolValue(key).value_or(fallback);
}

} // namespace pelu::core
