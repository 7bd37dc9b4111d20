// Finding and running the Tesseract engine on a prepared snap.
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <unicode/unistr.h>

#include "base/Process.h"
#include "ocr/EngineEnvironment.h"
#include "base/Fail.h"
#include "base/Names.h"
#include "ocr/OCR.h"
#include "ocr/WarmEngine.h"

namespace zelko::OCR {

namespace {

namespace fs = std::filesystem;

// Removes the prepared image when a reading ends, however it ends, unless
// OV_KEEP asks to keep it for inspection.
class PreparedImage {
public:
    explicit PreparedImage(std::string path) : path_(std::move(path)) {}
    ~PreparedImage() {
        if (std::getenv(Names::Environment::keepFiles)) return;
        std::error_code ignored;
        fs::remove(path_, ignored);
    }
    PreparedImage(const PreparedImage&) = delete;
    PreparedImage& operator=(const PreparedImage&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

}  // namespace

namespace {

// Prepares the snap, runs the engine in page mode 6 and, when that finds
// nothing, in page mode 11, and tidies what the last run printed.
// `recognise` runs the engine on the prepared image in one page mode.
template <typename Recognise>
std::string readPrepared(const std::string& png, double pixelsPerPoint, const Recognise& recognise) {
    const std::string path = preparedPath(png);
    // A failed preparation leaves nothing of ours to clean up.
    binarize(png, path, upscaleFor(pixelsPerPoint));
    const PreparedImage prepared(path);

    // Page segmentation 6 reads one uniform block; when that finds nothing, 11
    // looks for sparse text in no particular order.
    std::string output = recognise(prepared.path(), 6);
    if (blank(output)) output = recognise(prepared.path(), 11);
    return tidy(output);
}

}  // namespace

std::string read(const std::string& png, double pixelsPerPoint) {
    if (!tesseract()) throw Fail(missingEngine);
    if (WarmEngine* engine = WarmEngine::shared()) return readWith(*engine, png, pixelsPerPoint);
    return readWith(tesseract(), png, pixelsPerPoint);
}

std::string readWith(const std::optional<std::string>& engine, const std::string& png, double pixelsPerPoint) {
    if (!engine) throw Fail(missingEngine);
    return readPrepared(png, pixelsPerPoint, [&](const std::string& image, int pageMode) {
        return run(*engine, {image, "-", "--tessdata-dir", tessdata(), "-l", "heb+eng", "--psm",
                             std::to_string(pageMode)});
    });
}

std::string readWith(WarmEngine& engine, const std::string& png, double pixelsPerPoint) {
    if (!tesseract()) throw Fail(missingEngine);
    return readPrepared(png, pixelsPerPoint, [&](const std::string& image, int pageMode) {
        // The engine's text goes through the same decoding as the command's.
        std::string text;
        icu::UnicodeString::fromUTF8(engine.recognise(image, tessdata(), pageMode)).toUTF8String(text);
        return text;
    });
}

void warm() {
    // Without the Hebrew data the reading pipeline never picks the free
    // reader, so loading the engine would only cost memory.
    const std::string languageData = tessdata();
    if (!available(tesseract(), languageData)) return;
    if (WarmEngine* engine = WarmEngine::shared()) engine->warm(languageData);
}

std::string run(const std::string& executable, const std::vector<std::string>& arguments) {
    // Only standard output is the engine's answer; what it says on standard
    // error is discarded, and its exit status tells nothing the output does not.
    Child child = start({.program = executable,
                         .arguments = arguments,
                         .environment = engineEnvironment(),
                         .output = Stream::captured(),
                         .error = Stream::discarded()});
    const std::string output = child.finish().output;

    std::string text;
    icu::UnicodeString::fromUTF8(output).toUTF8String(text);
    return text;
}

}  // namespace zelko::OCR
