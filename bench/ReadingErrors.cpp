// How well the two offline readers read: the character error rate (CER) on
// every fixture of tests/support/ReadingFixtures, beside the stock command
// (`tesseract SNAP - -l heb+eng --psm 6`, and `-l heb`) on the same
// pictures. Prints two markdown tables.
//
// The free reader: OCR::read as the agent runs it (the warm engine beside
// this program, loaded by the first fixture) on each text fixture, against
// its truth, with the time each reading took. The stock command's
// text goes through the same tidying first, so that only the recognition
// differs.
//
// The layout reader: Layout::readChat as the server runs it on each chat
// fixture sent as JPEG, with a loopback translator; per bubble the CER of the
// text and of the sender's name, whether the time (or its digits) was left in
// the text, whether the time and `mine` are right. Beside it the stock
// command on the bubble's own crop, tidied, against the bubble's lines (the
// sender's line and the text; the time, on a row of its own, is tidied away).
// Then the time each chat's reading took, translation included.
//
// Usage: bench_reading_errors [--no-stock] [--pictures FOLDER] [FILTER]
// (FILTER: fixtures whose name holds it; FOLDER keeps each fixture's picture
// for a look)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "layout/Layout.h"
#include "ocr/OCR.h"
#include "support/ErrorRate.h"
#include "support/FakeHttpServer.h"
#include "support/ReadingFixtures.h"
#include "Snaps.h"

namespace {

namespace fs = std::filesystem;
using zelko::test::characterErrorRate;

bool withStock = true;
std::string filter;
std::string pictures;

// The picture under its fixture's name in the pictures folder, when asked.
void keep(const fs::path& picture, const std::string& name) {
    if (pictures.empty()) return;
    std::string file = name;
    for (char& c : file)
        if (c == ' ' || c == ',' || c == ':') c = '-';
    fs::copy_file(picture, fs::path(pictures) / (file + picture.extension().string()), fs::copy_options::overwrite_existing);
}

std::string stock(const std::string& image, const std::string& languages) {
    return zelko::OCR::tidy(zelko::OCR::run(*zelko::OCR::tesseract(),
                                            {image, "-", "--tessdata-dir", zelko::OCR::tessdata(), "-l", languages,
                                             "--psm", "6"}));
}

std::string oneLine(std::string text) {
    for (char& c : text)
        if (c == '\n') c = '/';
    return text;
}

struct Totals {
    double sum = 0;
    int count = 0;
    void add(double value) { sum += value, ++count; }
    double mean() const { return count ? sum / count : 0; }
};

void textTable() {
    std::printf("\n| free reader fixture | ours | stock heb+eng | stock heb | our ms | our reading |\n|---|---|---|---|---|---|\n");
    Totals ours, mixed, hebrew, milliseconds;
    for (const auto& fixture : zelko::test::textFixtures()) {
        if (fixture.name.find(filter) == std::string::npos) continue;
        const fs::path path = zelko::bench::scratch() / "text.png";
        fixture.image.pngsave(path.c_str());
        keep(path, fixture.name);
        const auto start = std::chrono::steady_clock::now();
        const std::string reading = zelko::OCR::read(path, fixture.pixelsPerPoint);
        const double took = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        milliseconds.add(took);
        const double our = characterErrorRate(reading, fixture.truth);
        ours.add(our);
        std::printf("| %s | %.3f |", fixture.name.c_str(), our);
        if (withStock) {
            const double both = characterErrorRate(stock(path, "heb+eng"), fixture.truth);
            const double alone = characterErrorRate(stock(path, "heb"), fixture.truth);
            mixed.add(both), hebrew.add(alone);
            std::printf(" %.3f | %.3f |", both, alone);
        } else {
            std::printf(" | |");
        }
        std::printf(" %.0f | %s |\n", took, oneLine(reading).c_str());
        std::fflush(stdout);
    }
    std::printf("| **mean** | **%.3f** | **%.3f** | **%.3f** | **%.0f** | |\n", ours.mean(), mixed.mean(), hebrew.mean(),
                milliseconds.mean());
}

// The loopback translator: "Hello" for every line, one segment a line.
zelko::test::Reply translation(const zelko::test::Received& request) {
    size_t lines = 1;
    for (size_t at = request.body.find("%0A"); at != std::string::npos; at = request.body.find("%0A", at + 3)) ++lines;
    std::string segments;
    for (size_t line = 0; line < lines; ++line)
        segments += std::string(line ? "," : "") + R"(["Hello)" + (line + 1 < lines ? "\\n" : "") + R"(","x",null,null,10])";
    return zelko::test::Reply::json("[[" + segments + R"(],null,"iw"])");
}

std::string digitsOf(const std::string& text) {
    std::string digits;
    for (const char c : text)
        if (c >= '0' && c <= '9') digits += c;
    return digits;
}

// The bubble's lines as the stock command sees them in its crop.
std::string bubbleLines(const zelko::test::ChatMessage& message) {
    std::string sender = message.sender;
    if (!message.phone.empty()) sender += " " + message.phone;
    return (sender.empty() ? "" : sender + "\n") + zelko::test::readableText(message.text);
}

// How long each chat's reading took, with the translation by the loopback
// translator.
std::vector<std::pair<std::string, double>> chatMilliseconds;

void chatTable() {
    zelko::test::FakeHttpServer translator(translation);
    setenv("ZELKO_TRANSLATE_BASE_URL", translator.url().c_str(), 1);
    std::printf("\n| chat fixture, bubble | text | sender | time in text | time | mine | stock heb+eng | stock heb | our text |\n"
                "|---|---|---|---|---|---|---|---|---|\n");
    Totals text, sender, mixed, hebrew;
    int timesLeft = 0, timesWrong = 0, minesWrong = 0, bubbles = 0;
    for (const auto& fixture : zelko::test::chatFixtures()) {
        if (fixture.name.find(filter) == std::string::npos) continue;
        const fs::path path = zelko::bench::scratch() / "chat.jpg";
        zelko::test::writeJpeg(fixture.image, path, 85);
        const fs::path lossless = zelko::bench::scratch() / "chat.png";
        fixture.image.pngsave(lossless.c_str());
        keep(lossless, fixture.name);
        const auto start = std::chrono::steady_clock::now();
        const auto reading = zelko::Layout::readChat(path, fixture.pixelsPerPoint);
        chatMilliseconds.emplace_back(fixture.name,
                                      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        // The bubbles as the engine saw them, when OV_KEEP kept them.
        for (const auto& entry : fs::directory_iterator(zelko::bench::scratch()))
            if (entry.path().filename().string().starts_with("chat.bubble")) {
                keep(entry.path(), fixture.name + "-" + entry.path().stem().string());
                fs::remove(entry.path());
            }
        const std::vector<zelko::Reading::Item> items = reading ? reading->items : std::vector<zelko::Reading::Item>{};
        std::vector<std::string> originals;
        for (const auto& item : items) originals.push_back(item.original);
        const std::vector<int> match = zelko::test::pairedItems(fixture.messages, originals);
        for (size_t i = 0; i < fixture.messages.size(); ++i) {
            const auto& message = fixture.messages[i];
            const zelko::Reading::Item item = match[i] >= 0 ? items[static_cast<size_t>(match[i])] : zelko::Reading::Item{};
            const double textRate = characterErrorRate(item.original, zelko::test::readableText(message.text));
            const double senderRate = characterErrorRate(item.sender, message.sender);
            const std::string clock = digitsOf(message.time);
            const bool left = !clock.empty() && digitsOf(item.original).find(clock) != std::string::npos;
            const bool timeRight = item.time == message.time;
            const bool mineRight = item.mine == message.mine;
            text.add(textRate), sender.add(senderRate), ++bubbles;
            timesLeft += left, timesWrong += !timeRight, minesWrong += !mineRight;
            std::printf("| %s, %zu | %.3f | %.3f | %s | %s | %s |", fixture.name.c_str(), i + 1, textRate, senderRate,
                        left ? "**left**" : "no", timeRight ? "ok" : ("**" + item.time + "**").c_str(),
                        mineRight ? "ok" : "**wrong**");
            if (withStock) {
                const auto& box = fixture.bubbles[i];
                const fs::path crop = zelko::bench::scratch() / "bubble.png";
                fixture.image.extract_area(box.left, box.top, box.width, box.height).pngsave(crop.c_str());
                const double both = characterErrorRate(stock(crop, "heb+eng"), bubbleLines(message));
                const double alone = characterErrorRate(stock(crop, "heb"), bubbleLines(message));
                mixed.add(both), hebrew.add(alone);
                std::printf(" %.3f | %.3f |", both, alone);
            } else {
                std::printf(" | |");
            }
            std::printf(" %s%s |\n", item.sender.empty() ? "" : (item.sender + ": ").c_str(), oneLine(item.original).c_str());
            std::fflush(stdout);
        }
    }
    std::printf("| **mean of %d bubbles** | **%.3f** | **%.3f** | **%d left** | **%d wrong** | **%d wrong** | **%.3f** | **%.3f** | |\n",
                bubbles, text.mean(), sender.mean(), timesLeft, timesWrong, minesWrong, mixed.mean(), hebrew.mean());
    unsetenv("ZELKO_TRANSLATE_BASE_URL");
    std::printf("\n| chat fixture | layout reader ms |\n|---|---|\n");
    Totals milliseconds;
    for (const auto& [name, took] : chatMilliseconds) {
        std::printf("| %s | %.0f |\n", name.c_str(), took);
        milliseconds.add(took);
    }
    std::printf("| **total** | **%.0f** |\n", milliseconds.sum);
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--no-stock") == 0) withStock = false;
        else if (std::strcmp(argv[i], "--pictures") == 0 && i + 1 < argc) pictures = argv[++i];
        else filter = argv[i];
    }
    setenv("OMP_THREAD_LIMIT", "1", 1);
    textTable();
    chatTable();
    std::error_code ignored;
    fs::remove_all(zelko::bench::scratch(), ignored);
    return 0;
}
