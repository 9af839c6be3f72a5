#pragma once

#include "bridge/Json.h"
#include "bridge/Time.h"

#include <QObject>
#include <QString>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace pelu::core {

// The user defaults: a small typed store kept as one JSON object in
// $XDG_CONFIG_HOME/pelu/defaults.json (else ~/.config/pelu/defaults.json), rewritten
// atomically on every change. A file that is a symbolic link stays one: its target is written
// and keeps its mode. A stored value of the wrong type reads as absent and is left as it is.
// A file that is there but can't be read as a JSON object is renamed, beside itself, to
// "defaults.json.corrupt-yyyyMMddHHmmss" (local time; "-2", "-3"... added when that name is
// taken; a link is renamed as the link), and the store starts empty; when it can't be renamed,
// nothing is saved over it. Main thread only.
class Defaults : public QObject {
    Q_OBJECT
public:
    // `now` names the kept-aside copy of an unreadable file.
    explicit Defaults(std::filesystem::path file, QObject* parent = nullptr,
                      bridge::WallClock now = bridge::wallNow);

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
    // Moves the unreadable file out of the way of the next save.
    void keepAside(const std::string& reason);

    std::filesystem::path file_;
    bridge::WallClock now_;
    bridge::Json values_ = bridge::Json::object();
    // False while an unreadable file that couldn't be moved aside is still in the way.
    bool savable_ = true;
};

// A boolean default: the stored value when it is a boolean, else `fallback`.
bool defaultsBool(const std::string& key, bool fallback);

} // namespace pelu::core
