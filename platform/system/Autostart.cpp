#include "system/Autostart.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/Directories.h"

namespace zelko::platform {

Autostart::Autostart(std::string entryPath, std::string executable)
    : entryPath_(std::move(entryPath)), executable_(std::move(executable)) {}

std::string Autostart::defaultPath() { return Directories::config() + "/autostart/zelko.desktop"; }

std::string Autostart::entryText(const std::string& executable) {
    // Exec takes a quoted argument in which ", `, $ and \ are escaped with a
    // backslash; a literal % is written %%. In the .desktop string syntax
    // every backslash is then doubled once more.
    std::string quoted = "\"";
    for (char character : executable) {
        if (character == '\\') quoted += "\\\\\\\\";
        else if (character == '"' || character == '`' || character == '$') quoted += std::string("\\\\") + character;
        else if (character == '%') quoted += "%%";
        else quoted += character;
    }
    quoted += "\"";
    // TryExec names the file alone, in the plain string syntax. A session
    // manager skips the entry without a word once that file is gone, as after
    // the package was removed.
    std::string path;
    for (char character : executable) path += character == '\\' ? std::string("\\\\") : std::string(1, character);
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Zelko\n"
           "Comment=Translate any Hebrew on the screen\n"
           "TryExec=" + path + "\n"
           "Exec=" + quoted + "\n"
           "Terminal=false\n"
           "X-GNOME-Autostart-enabled=true\n";
}

bool Autostart::enabled() const {
    std::ifstream file(entryPath_);
    if (!file) return false;
    std::string line;
    while (std::getline(file, line)) {
        if (line.rfind("Hidden=", 0) == 0) return line.substr(7) != "true";
    }
    return true;
}

void Autostart::enable() const {
    const std::filesystem::path path(entryPath_);
    std::filesystem::create_directories(path.parent_path());
    const std::filesystem::path temporary = entryPath_ + ".new";
    {
        std::ofstream file(temporary, std::ios::trunc);
        file << entryText(executable_);
        if (!file.flush())
            throw std::filesystem::filesystem_error("cannot write the autostart entry", temporary,
                                                    std::make_error_code(std::errc::io_error));
    }
    std::filesystem::rename(temporary, path);
}

void Autostart::disable() const { std::filesystem::remove(entryPath_); }

}  // namespace zelko::platform
