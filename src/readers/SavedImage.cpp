/*
 * Runs a saved image through text recognition and then translation, writing each result out before
 * the next step begins. run() makes a WorkingCopy, gives its path to OCR and keeps the text after
 * the copy is gone. One clock serves both steps, so the second time printed includes the first.
 */
#include "readers/SavedImage.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <system_error>

#include "base/Fail.h"
#include "base/Names.h"
#include "cli/CommandLine.h"
#include "imaging/Imaging.h"
#include "ocr/OCR.h"
#include "translate/Translator.h"

namespace zelko::SavedImage {

namespace {
using Clock = std::chrono::steady_clock;

std::string secondsSince(Clock::time_point start) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", std::chrono::duration<double>(Clock::now() - start).count());
    return text;
}

constexpr const char* openFailure = "Could not open the snap: ";
}  // namespace

// folder_ is declared before path_, so it already exists when path_ is built from it.
WorkingCopy::WorkingCopy(const std::string& input) : path_(folder_.path() + "/snap.png") {
    // Being set is enough, even to an empty value.
    if (std::getenv(Names::Environment::keepFiles)) folder_.keep();
    try {
        PrivateFile::copy(input, path_);
    } catch (const std::system_error& error) {
        // The system names the file and the cause ("PATH: No such file or
        // directory").
        throw Fail(openFailure + std::string(error.what()));
    }
    try {
        // Called for its exception alone; the size is dropped.
        Imaging::size(path_);
    } catch (const Fail& cause) {
        // Names input, since path_ is the private copy the user never chose.
        throw Fail(openFailure + input + ": " + cause.what());
    }
}

int run(const std::string& path, const std::vector<std::string>& args, std::ostream& out) {
    const auto start = Clock::now();
    std::string text;
    try {
        // The copy and its folder go as soon as the text is read.
        const WorkingCopy copy(path);
        text = OCR::read(copy.path(), 2);
    } catch (const std::exception& error) {
        out << "error: " << localizedDescription(error) << "\n" << std::flush;
        return CommandLine::failed;
    }
    out << "--- original (" << secondsSince(start) << "s)\n" << text << "\n" << std::flush;
    if (CommandLine::has(args, Names::Option::noTranslate)) return CommandLine::succeeded;

    try {
        const Translator::Result result = Translator::toEnglish(text);
        out << "--- english [" << result.source << "] (" << secondsSince(start) << "s total)\n"
            << result.english << "\n" << std::flush;
    } catch (const std::exception& error) {
        // The original is already printed by now, yet the status is still a failure.
        out << "error: " << localizedDescription(error) << "\n" << std::flush;
        return CommandLine::failed;
    }
    return CommandLine::succeeded;
}

}  // namespace zelko::SavedImage
