#include "layout/Layout.h"

#include <chrono>
#include <cstdio>

#include "layout/Bubbles.h"
#include "layout/Picture.h"
#include "layout/Translation.h"
#include "base/Fail.h"
#include "base/Log.h"
#include "ocr/OCR.h"
#include "translate/Translator.h"
#include "ocr/WarmEngine.h"
#include "base/Clock.h"
#include "reading/TextReading.h"

namespace zelko::Layout {

namespace {

// Bubbles are read enlarged more than the free reader enlarges a snap: the
// time is drawn at about two thirds of the text's size, and the engine reads
// such small digits as letters unless they are a good twenty pixels tall.
int enlargement(double pixelsPerPoint) { return pixelsPerPoint < 1.5 ? 3 : 2; }

}  // namespace

Recognition fastestRecognition() {
    return OCR::WarmEngine::shared() ? Recognition::each : Recognition::together;
}

std::optional<Reading> readChat(const std::string& image, double pixelsPerPoint, std::stop_token stop,
                                std::optional<Recognition> recognition) {
    const auto start = std::chrono::steady_clock::now();
    const Picture snap = load(image);
    const std::vector<Bubble> bubbles = findBubbles(snap);
    if (bubbles.size() < 2) return std::nullopt;
    if (!OCR::tesseract()) throw Fail(OCR::missingEngine);

    // A bubble without text (a picture, a sticker) is no message.
    std::vector<Message> messages;
    for (Message& message : recognise(image, snap, bubbles, enlargement(pixelsPerPoint), recognition.value_or(fastestRecognition())))
        if (!message.parts.original.empty()) messages.push_back(std::move(message));
    if (messages.size() < 2) return std::nullopt;

    std::vector<std::string> originals;
    for (const Message& message : messages) originals.push_back(message.parts.original);
    const std::vector<std::string> english = translateEach(originals, stop);

    Reading reading{"chat", {}};
    for (size_t i = 0; i < messages.size(); ++i) {
        const MessageParts& parts = messages[i].parts;
        reading.items.push_back({parts.sender, parts.phone, parts.time, messages[i].bubble.mine, parts.original, english[i]});
    }
    log("layout reader: " + std::to_string(reading.items.size()) + " bubbles in " + Clock::secondsSince(start));
    return reading;
}

Reading read(const std::string& image, double pixelsPerPoint, std::stop_token stop) {
    if (auto chat = readChat(image, pixelsPerPoint, stop)) return std::move(*chat);
    return TextReading::of(OCR::read(image, pixelsPerPoint),
                           [&](const std::string& text) { return Translator::toEnglish(text, stop).english; });
}

}  // namespace zelko::Layout
