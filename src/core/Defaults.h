#pragma once

#include "bridge/Json.h"

#include <QObject>
#include <QString>
#include <filesystem>
#include <optional>
#include <string>

namespace pelu::core {

// The user defaults: a small typed store kept as one JSON object in
// $XDG_CONFIG_HOME/pelu/defaults.json (else ~/.config/pelu/defaults.json), rewritten
// atomically on every change. A stored value of the wrong type reads as absent and is left as
// it is. Main thread only.
class Defaults : public QObject {
    Q_OBJECT
public:
    explicit Defaults(std::filesystem::path file, QObject* parent = nullptr);

    // The process-wide store at the standard place, loaded on first use.
    static Defaults& standard();
    static std::filesystem::path standardFile();

    std::optional<bool> boolValue(const std::string& key) const;
    std::optional<long long> integerValue(const std::string& key) const;
    std::optional<double> doubleValue(const std::string& key) const;
    std::optional<std::string> stringValue(const std::string& key) const;
    bool contains(const std::string& key) const;

    void set(const std::string& key, bridge::Json value);
    void remove(const std::string& key);

    const std::filesystem::path& file() const { return file_; }
    // Reads the file again (another process, or a test, changed it).
    void reload();

signals:
    void changed(const QString& key);

private:
    void save();

    std::filesystem::path file_;
    bridge::Json values_ = bridge::Json::object();
};

// A boolean default: the stored value when it is a boolean, else `fallback`.
bool defaultsBool(const std::string& key, bool fallback);

} // namespace pelu::core
