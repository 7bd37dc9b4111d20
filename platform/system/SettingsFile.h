#pragma once
// The settings store: one JSON object in $XDG_CONFIG_HOME/zelko/settings.json
// holding every key. Each read goes to the file, so several processes see one
// another's changes; writes replace the file whole under a lock, so threads
// and processes never lose each other's keys. It does not watch the file.
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace zelko::platform {

class SettingsFile {
public:
    explicit SettingsFile(std::string path);
    static std::string defaultPath();

    // The stored value, or none when the key, the file or its JSON is missing.
    std::optional<nlohmann::json> get(const std::string& key) const;
    // Stores the value; throws std::system_error when the file cannot be written.
    void set(const std::string& key, const nlohmann::json& value);

private:
    nlohmann::json readAll() const;
    std::string path_;
    mutable std::mutex mutex_;
};

}  // namespace zelko::platform
