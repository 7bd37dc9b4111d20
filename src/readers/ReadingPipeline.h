#pragma once
// Turns one snap into a Reading: the vision model when the user has a key,
// else or after it the translation server, and after a server failure the
// free reader (OCR, then web translation) when the OCR engine is installed.
// Every attempt leaves a log line; only the last outcome reaches the caller.
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "reading/Reading.h"
#include "translate/Translator.h"
#include "platform/Services.h"

namespace zelko::Pipeline {

// The readers the pipeline chooses among, so that tests can stand in for any.
struct Readers {
    std::function<std::optional<std::string>()> key;
    std::function<std::pair<Reading, std::string>(const std::string& png)> vision;
    std::function<Reading(const std::string& png)> server;
    std::function<bool()> ocrAvailable;
    std::function<std::string(const std::string& png, double pixelsPerPoint)> ocr;
    std::function<Translator::Result(const std::string& text)> translate;

    // The program's own readers.
    static Readers real(platform::Services& platform);
    // The program's own readers for a key and a device identifier looked up
    // beforehand (AI::key, Device::identifier), where no platform is at hand:
    // the reader process gets both from the agent.
    static Readers given(const std::optional<std::string>& key, const std::string& device);
};

// The snap's Reading, or the error whose description the user should read.
// The file is read, never changed or removed.
Reading reading(const Readers& readers, const std::string& png, double pixelsPerPoint);
Reading reading(platform::Services& platform, const std::string& png, double pixelsPerPoint);

// One snap read the way the agent reads it on its reading thread: the outcome
// (a Reading, or the error text the user should read) goes to deliver, and the
// snap file is removed once deliver has returned, whatever happened.
using Delivery = std::function<void(const std::optional<Reading>& reading, const std::string& message)>;
void readSnap(const Readers& readers, const std::string& png, double pixelsPerPoint, const Delivery& deliver);

// The number of user-perceived characters (grapheme clusters) in UTF-8 text.
size_t characterCount(const std::string& text);

}  // namespace zelko::Pipeline
