#pragma once
// The login item on freedesktop systems: an XDG autostart entry at
// $XDG_CONFIG_HOME/autostart/zelko.desktop. It is enabled when the file exists
// and does not say Hidden=true. It only writes and removes that one file; the
// session manager does the starting.
#include <string>

namespace zelko::platform {

class Autostart {
public:
    // entryPath: the .desktop file; executable: what the entry starts.
    Autostart(std::string entryPath, std::string executable);
    static std::string defaultPath();

    bool enabled() const;
    // Both throw std::filesystem::filesystem_error when the file cannot be
    // written or removed; removing an absent entry is no error.
    void enable() const;
    void disable() const;

    // The entry's text. The Exec value is quoted as desktop entries require.
    static std::string entryText(const std::string& executable);

private:
    std::string entryPath_;
    std::string executable_;
};

}  // namespace zelko::platform
