// Where the OCR engine and its language data are, and the names of the
// files a reading derives from a snap: plain file checks, in a file of their
// own so that a program that only asks whether the free reader is there (the
// agent's start line) takes nothing else of this library.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "base/Directories.h"
#include "ocr/OCR.h"

namespace zelko::OCR {

namespace fs = std::filesystem;

std::optional<std::string> firstExecutable(const std::vector<std::string>& candidates) {
    for (const auto& candidate : candidates) {
        struct stat information {};
        if (::stat(candidate.c_str(), &information) == 0 && S_ISREG(information.st_mode) &&
            ::access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    return std::nullopt;
}

const std::optional<std::string>& tesseract() {
    static const std::optional<std::string> engine =
        firstExecutable(std::vector<std::string>(enginePlaces.begin(), enginePlaces.end()));
    return engine;
}

std::optional<std::string> resourceDirectory() {
    const std::string folder = Directories::executableFolder();
    if (folder.empty()) return std::nullopt;
    return (fs::path(folder).parent_path() / "share" / "zelko").string();
}

std::string tessdataIn(const std::optional<std::string>& resources) {
    std::error_code error;
    if (resources) {
        const std::string bundled = *resources + "/tessdata";
        if (fs::exists(bundled, error)) return bundled;
    }
    const fs::path working = fs::current_path(error);
    return (error ? std::string() : working.string()) + "/tessdata";
}

std::string tessdata() { return tessdataIn(resourceDirectory()); }

bool available(const std::optional<std::string>& engine, const std::string& languageData) {
    std::error_code error;
    return engine.has_value() && fs::exists(languageData + "/heb.traineddata", error);
}

bool available() { return available(tesseract(), tessdata()); }

int upscaleFor(double pixelsPerPoint) { return pixelsPerPoint < 1.5 ? 2 : 1; }

std::string preparedPath(const std::string& png) { return fs::path(png).replace_extension("bw.png").string(); }

}  // namespace zelko::OCR
