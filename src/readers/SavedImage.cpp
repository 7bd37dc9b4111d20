#include "readers/SavedImage.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "base/Directories.h"
#include "base/Fail.h"
#include "base/Names.h"
#include "ocr/OCR.h"
#include "base/PrivateFile.h"
#include "translate/Translator.h"
#include "cli/CommandLine.h"

namespace zelko::SavedImage {

namespace {
using Clock = std::chrono::steady_clock;

std::string secondsSince(Clock::time_point start) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", std::chrono::duration<double>(Clock::now() - start).count());
    return text;
}
}  // namespace

void run(const std::string& path, const std::vector<std::string>& args, std::ostream& out) {
    const auto start = Clock::now();
    const std::filesystem::path copy = std::filesystem::path(Directories::temporary()) / "ocrtest.png";
    // A copy that cannot be made leaves no file, which shows up as the
    // reader's own error.
    try {
        PrivateFile::copy(path, copy.string());
    } catch (const std::system_error&) {
    }

    std::string text;
    try {
        text = OCR::read(copy.string(), 2);
    } catch (const std::exception& error) {
        out << "error: " << localizedDescription(error) << "\n" << std::flush;
        return;
    }
    out << "--- original (" << secondsSince(start) << "s)\n" << text << "\n" << std::flush;
    if (CommandLine::has(args, Names::Option::noTranslate)) return;

    try {
        const Translator::Result result = Translator::toEnglish(text);
        out << "--- english [" << result.source << "] (" << secondsSince(start) << "s total)\n"
            << result.english << "\n" << std::flush;
    } catch (const std::exception& error) {
        out << "error: " << localizedDescription(error) << "\n" << std::flush;
    }
}

}  // namespace zelko::SavedImage
