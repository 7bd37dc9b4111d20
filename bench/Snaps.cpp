/*
 * Draws chat-like pictures for the benchmarks, reads the process's memory figures and runs the
 * registered benchmarks. screenSnap() writes each picture as a PNG into the folder that scratch()
 * creates on its first call, and later requests for that path return the existing file.
 * runBenchmarks() removes the folder at the end, so no snap can be drawn after it returns.
 */
#include "Snaps.h"

#include <stdlib.h>

#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <vips/vips8>

#include "vips/Vips.h"

namespace zelko::bench {

namespace fs = std::filesystem;
using vips::VImage;

namespace {
const char* const paragraph =
    "שלום לכולם, הפגישה של מחר תתחיל בשעה תשע בבוקר במשרד הראשי. "
    "נא להביא את המסמכים החתומים ואת המחשב הנייד. אם יש שאלות, אפשר לכתוב לי כאן בצ'אט.";
}  // namespace

const fs::path& scratch() {
    // The drawn snaps are shared by every benchmark of the program and go
    // with it when it ends; a folder that cannot go then is left for the
    // system's clean-up, as nothing is left to tell.
    struct Folder {
        fs::path path;
        ~Folder() {
            std::error_code ignored;
            fs::remove_all(path, ignored);
        }
    };
    // mkdtemp() overwrites the six X characters in place, so the pattern has to be a writable
    // string. If the lambda throws, the static stays uninitialised and the next call tries again.
    static const Folder folder{[] {
        std::string pattern = (fs::temp_directory_path() / "zelko-bench-XXXXXX").string();
        if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a scratch folder");
        return fs::path(pattern);
    }()};
    return folder.path;
}

fs::path screenSnap(int width, int height, int scale, int lines) {
    const fs::path path = scratch() / ("screen-" + std::to_string(width) + "x" + std::to_string(height) + "-" +
                                       std::to_string(lines) + ".png");
    if (fs::exists(path)) return path;
    Vips::start();
    std::string text;
    for (int line = 0; line < lines; ++line) text += std::string(paragraph) + "\n";
    const std::string font = "Noto Sans Hebrew " + std::to_string(16 * scale);
    // At 72 dpi a font point equals one pixel, so scale 2 gives 32-pixel text. A width of 2000 at
    // scale 1 wraps lines at 940 pixels.
    const VImage coverage = VImage::text(text.c_str(), VImage::option()
                                                           ->set("font", font.c_str())
                                                           ->set("dpi", 72)
                                                           ->set("width", width / 2 - 60 * scale)
                                                           ->set("align", VIPS_ALIGN_HIGH));
    // The added border has zero coverage, so it takes the card's tint as padding: 12 pixels on
    // every side at scale 1.
    const VImage card =
        coverage.embed(12 * scale, 12 * scale, coverage.width() + 24 * scale, coverage.height() + 24 * scale);
    VImage snap = VImage::black(width, height, VImage::option()->set("bands", 3)).new_from_image({239, 234, 226});
    const std::vector<double> tints[] = {{217, 253, 211}, {255, 255, 255}};
    int top = 20 * scale;
    // Stops before a card would touch the bottom edge; a card too tall for the picture leaves only
    // the background.
    for (int index = 0; top + card.height() < height; ++index) {
        // Blending mixes ink and tint by coverage, which keeps the glyph edges smooth.
        const VImage painted =
            card.ifthenelse(std::vector<double>{17, 27, 33}, tints[index % 2], VImage::option()->set("blend", true));
        const int left = index % 2 == 0 ? width - card.width() - 20 * scale : 20 * scale;
        snap = snap.insert(painted, left, top);
        top += card.height() + 16 * scale;
    }
    // libvips evaluates lazily: the pixels are computed during this write.
    snap.cast(VIPS_FORMAT_UCHAR)
        .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB))
        .write_to_file(path.c_str());
    return path;
}

double statusMegabytes(const std::string& field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // The colon prevents a match on a longer field name. atof() skips the padding and stops at
        // the unit, so "VmRSS:  2048 kB" gives 2.0.
        if (line.starts_with(field + ":")) return std::atof(line.c_str() + field.size() + 1) / 1024.0;
    }
    // A missing field and an unreadable file both give 0.
    return 0;
}

int runBenchmarks(int& argc, char** argv) {
    // Initialize() takes the flags it knows out of argc and argv; whatever remains is reported as
    // an error before anything runs.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ignored;
    fs::remove_all(scratch(), ignored);
    return 0;
}

}  // namespace zelko::bench
