/*
 * Tries the readers in a fixed order and returns the first Reading: a stage runs only when those
 * before it were skipped or threw. The stages are reached through the functions in Readers, so the
 * order in reading() does not depend on where the key and the device identifier come from.
 * readSnap() wraps one such reading, turns a std::exception into text for its callback and ties
 * the snap's file to its own scope.
 */
#include "readers/ReadingPipeline.h"

#include <chrono>
#include <memory>

#include <unicode/brkiter.h>
#include <unicode/unistr.h>

#include "key/KeyStore.h"
#include "readers/Vision.h"
#include "base/Fail.h"
#include "base/Log.h"
#include "ocr/OCR.h"
#include "readers/Remote.h"
#include "base/Clock.h"
#include "reading/TextReading.h"
#include "base/PrivateFile.h"

namespace zelko::Pipeline {

// The lambdas keep a reference, so the platform must outlive the returned Readers. The key is
// looked up at each call, not here.
Readers Readers::real(platform::Services& platform) {
    return {
        [&platform] { return AI::key(platform); },
        [&platform](const std::string& png) { return AI::read(platform, png); },
        [&platform](const std::string& png) { return Remote::read(platform, png); },
        [] { return OCR::available(); },
        [](const std::string& png, double pixelsPerPoint) { return OCR::read(png, pixelsPerPoint); },
        [](const std::string& text) { return Translator::toEnglish(text); },
    };
}

// Key and device are captured by copy, so the result may outlive the arguments.
Readers Readers::given(const std::optional<std::string>& key, const std::string& device) {
    return {
        [key] { return key; },
        [key](const std::string& png) {
            // reading() asks key() first and skips vision without one; this guards a direct call
            // from dereferencing an empty optional.
            if (!key) throw Fail("No OpenAI key");
            return AI::readWithKey(*key, png);
        },
        [device](const std::string& png) { return Remote::readAs(device, png); },
        [] { return OCR::available(); },
        [](const std::string& png, double pixelsPerPoint) { return OCR::read(png, pixelsPerPoint); },
        [](const std::string& text) { return Translator::toEnglish(text); },
    };
}

size_t characterCount(const std::string& text) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> characters(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    const icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(text);
    // Without a usable iterator the count falls back to code points; this must come before
    // characters is dereferenced.
    if (U_FAILURE(status)) return static_cast<size_t>(unicode.countChar32());
    characters->setText(unicode);
    size_t count = 0;
    // Each next() gives the boundary after one cluster, so boundaries equal characters: "e" plus a
    // combining accent counts 1, where countChar32 would give 2. Empty text gives 0.
    for (int32_t at = characters->next(); at != icu::BreakIterator::DONE; at = characters->next()) ++count;
    return count;
}

namespace {
using Steady = std::chrono::steady_clock;

std::string itemsLine(const Reading& reading, Steady::time_point start) {
    return std::to_string(reading.items.size()) + " " + reading.kind + " items in " + Clock::secondsSince(start);
}
}  // namespace

Reading reading(const Readers& readers, const std::string& png, double pixelsPerPoint) {
    // One clock for all stages, so the time logged for a later reader includes the attempts that
    // failed before it.
    const auto start = Steady::now();
    if (readers.key()) {
        try {
            auto [result, model] = readers.vision(png);
            log("ai " + model + ": " + itemsLine(result, start));
            return result;
        } catch (const std::exception& error) {
            log("ai failed, using the free reader: " + fullDescription(error));
        }
    }

    std::exception_ptr serverError;
    try {
        Reading result = readers.server(png);
        log("zelko server: " + itemsLine(result, start));
        return result;
    } catch (const std::exception& error) {
        log("zelko server failed: " + localizedDescription(error));
        serverError = std::current_exception();
    }
    // Without OCR the server's error is the last outcome, rethrown with its original type and
    // text.
    if (!readers.ocrAvailable()) std::rethrow_exception(serverError);

    const std::string text = readers.ocr(png, pixelsPerPoint);
    std::string source;
    // OCR errors pass straight to the caller; only translation errors are reworded, with their
    // cause kept in the log.
    Reading result = TextReading::of(text, [&](const std::string& original) {
        try {
            Translator::Result translation = readers.translate(original);
            source = translation.source;
            return translation.english;
        } catch (const std::exception& error) {
            log("translate failed: " + fullDescription(error));
            throw Fail("Couldn't reach OpenAI or Google Translate (offline?).");
        }
    });
    log("free reader: " + std::to_string(characterCount(text)) + " chars from " + source + " in " +
        Clock::secondsSince(start));
    return result;
}

Reading reading(platform::Services& platform, const std::string& png, double pixelsPerPoint) {
    return reading(Readers::real(platform), png, pixelsPerPoint);
}

void readSnap(const Readers& readers, const std::string& png, double pixelsPerPoint, const Delivery& deliver) {
    // Declared first, so it is destroyed last, even when deliver throws.
    const PrivateFile::Removal removal(png);
    std::optional<Reading> result;
    std::string message;
    try {
        result = reading(readers, png, pixelsPerPoint);
    } catch (const std::exception& error) {
        message = localizedDescription(error);
    }
    // Outside the try, so an exception from deliver is not taken for a failed reading and deliver
    // runs only once.
    deliver(result, message);
}

}  // namespace zelko::Pipeline
