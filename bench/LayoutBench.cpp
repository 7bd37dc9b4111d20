// The layout reader on a 1440 × 900 chat snap: finding the bubbles next to
// the free reader's threshold step on the same pixels, and the whole reading
// next to the plain free reader (OCR of the whole snap, one translation), both
// against a loopback translator.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>

#include "support/ChatImages.h"
#include "layout/Bubbles.h"
#include "layout/Layout.h"
#include "ocr/OCR.h"
#include "translate/Translator.h"
#include "Snaps.h"
#include "support/FakeHttpServer.h"

namespace {

namespace fs = std::filesystem;
using zelko::test::FakeHttpServer;
using zelko::test::Received;
using zelko::test::Reply;

// A light group chat filling a 1440 × 900 screen, as the server gets it.
const std::string& chatSnap() {
    static const std::string path = [] {
        using namespace zelko::test;
        std::vector<ChatMessage> messages;
        for (int round = 0; round < 3; ++round) {
            messages.push_back(from("דנה", "", "מי מגיע לישיבה מחר בבוקר?", "09:0" + std::to_string(round), {229, 66, 163}));
            messages.push_back(own("אני מגיע, אבל אאחר בכמה דקות", "09:1" + std::to_string(round)));
            messages.push_back(theirs("מצוין, נתחיל בעשר\nבחדר הגדול בקומה השנייה", "09:2" + std::to_string(round)));
        }
        vips::VImage screen = chatScreen(ChatTheme::light(), messages, 1440, 20);
        screen = screen.embed(0, 0, 1440, 900, vips::VImage::option()->set("extend", VIPS_EXTEND_BACKGROUND)
                                                   ->set("background", std::vector<double>{239, 234, 226}));
        const fs::path file = zelko::bench::scratch() / "chat.jpg";
        writeJpeg(screen, file, 85);
        return file.string();
    }();
    return path;
}

const zelko::Layout::Picture& chatPicture() {
    static const zelko::Layout::Picture picture = zelko::Layout::load(chatSnap());
    return picture;
}

// The anchor: the free reader's thresholding rule on the same snap's gray.
void Threshold(benchmark::State& state) {
    const auto& picture = chatPicture();
    std::vector<uint8_t> gray(static_cast<size_t>(picture.width) * picture.height);
    for (size_t at = 0; at < gray.size(); ++at)
        gray[at] = static_cast<uint8_t>(zelko::Layout::luma(picture.at(int(at % picture.width), int(at / picture.width))));
    std::vector<uint8_t> output(gray.size());
    for (auto _ : state) {
        zelko::OCR::threshold(gray, output, picture.width, picture.height, 1);
        benchmark::DoNotOptimize(output.data());
    }
}
BENCHMARK(Threshold)->Unit(benchmark::kMillisecond);

void FindBubbles(benchmark::State& state) {
    const auto& picture = chatPicture();
    size_t found = 0;
    for (auto _ : state) {
        const auto bubbles = zelko::Layout::findBubbles(picture);
        found = bubbles.size();
        benchmark::DoNotOptimize(bubbles.data());
    }
    state.counters["bubbles"] = static_cast<double>(found);
}
BENCHMARK(FindBubbles)->Unit(benchmark::kMillisecond);

// A stand-in for the web-translate service answering at once, one segment a
// line as the service does, so that the chat goes in one request.
Reply answer(const Received& request) {
    size_t lines = 1;
    for (size_t at = request.body.find("%0A"); at != std::string::npos; at = request.body.find("%0A", at + 3)) ++lines;
    std::string segments;
    for (size_t line = 0; line < lines; ++line)
        segments += std::string(line ? "," : "") + R"(["Hello)" + (line + 1 < lines ? "\\n" : "") + R"(","x",null,null,10])";
    return Reply::json("[[" + segments + R"(],null,"iw"])");
}

void LayoutReader(benchmark::State& state) {
    FakeHttpServer translator(answer);
    setenv("ZELKO_TRANSLATE_BASE_URL", translator.url().c_str(), 1);
    const auto recognition = state.range(0) == 0 ? zelko::Layout::Recognition::together : zelko::Layout::Recognition::each;
    size_t items = 0;
    for (auto _ : state) {
        const auto reading = zelko::Layout::readChat(chatSnap(), 1, {}, recognition);
        items = reading ? reading->items.size() : 0;
    }
    unsetenv("ZELKO_TRANSLATE_BASE_URL");
    state.counters["items"] = static_cast<double>(items);
    state.counters["requests"] = static_cast<double>(translator.count()) / static_cast<double>(state.iterations());
}
BENCHMARK(LayoutReader)->Arg(0)->Arg(1)->Iterations(3)->Unit(benchmark::kMillisecond);

void PlainReader(benchmark::State& state) {
    FakeHttpServer translator(answer);
    setenv("ZELKO_TRANSLATE_BASE_URL", translator.url().c_str(), 1);
    for (auto _ : state) {
        const std::string text = zelko::OCR::read(chatSnap(), 1);
        benchmark::DoNotOptimize(zelko::Translator::toEnglish(text).english.data());
    }
    unsetenv("ZELKO_TRANSLATE_BASE_URL");
}
BENCHMARK(PlainReader)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return zelko::bench::runBenchmarks(argc, argv); }
