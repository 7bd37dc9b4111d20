#include "Layout/Layout.h"

#include <chrono>
#include <cstdio>

#include "Layout/Bubbles.h"
#include "Layout/Picture.h"
#include "Layout/Translation.h"
#include "Pipeline/Fail.h"
#include "Pipeline/Log.h"
#include "Pipeline/OCR.h"
#include "Pipeline/Translator.h"
#include "Pipeline/WarmEngine.h"

namespace zelko::Layout {

namespace {

// Bubbles are read enlarged more than the free reader enlarges a snap: the
// time is drawn at about two thirds of the text's size, and the engine reads
// such small digits as letters unless they are a good twenty pixels tall.
int enlargement(double pixelsPerPoint) { return pixelsPerPoint < 1.5 ? 3 : 2; }

std::string secondsSince(std::chrono::steady_clock::time_point start) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2fs",
                  std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    return text;
}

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
    log("layout reader: " + std::to_string(reading.items.size()) + " bubbles in " + secondsSince(start));
    return reading;
}

Reading read(const std::string& image, double pixelsPerPoint, std::stop_token stop) {
    if (auto chat = readChat(image, pixelsPerPoint, stop)) return std::move(*chat);
    const std::string text = OCR::read(image, pixelsPerPoint);
    if (text.empty()) throw Fail("No text found in that box. Try a slightly bigger box.");
    const Translator::Result translation = Translator::toEnglish(text, stop);
    return Reading{"text", {{"", "", "", false, text, translation.english}}};
}

}  // namespace zelko::Layout
