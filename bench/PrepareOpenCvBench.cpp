// The free reader's image preparation next to OpenCV doing the same work on
// the same snap: decode, gray, enlarge, a mean adaptive threshold with the
// same window and constant, and a PNG written to disk.
//
// Each iteration runs OCR::binarize and then the OpenCV steps, so both see the
// same machine load; the time reported is OCR::binarize's, the counters hold
// both and their ratio. same_pixels_pct says how much of the two black-and-
// white copies agree, so a broken anchor cannot pass for a fast one.
//
// Peak memory: a fresh copy of this program prepares the snap once with either
// side (bench_prepare_opencv --peak-memory zelko|opencv SNAP UPSCALE) and
// prints its size before it began and its high-water mark.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include <opencv2/core/version.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "ocr/OCR.h"
#include "Snaps.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

using zelko::bench::scratch;
using zelko::bench::screenSnap;
using zelko::bench::statusMegabytes;

// Mirrors the constants of src/Pipeline/Binarize.cpp: the window reaches 20
// pixels per enlargement step on each side of the pixel, and ink lies more
// than 12 levels below the window's mean.
constexpr int radiusPerScale = 20;
constexpr double contrast = 12;
// libvips writes PNGs at zlib level 6 by default; OpenCV's default is 1, which
// would hand the anchor a cheaper encode than the one it is compared with.
constexpr int pngCompression = 6;

int windowFor(int upscale) { return 2 * radiusPerScale * upscale + 1; }

void prepareWithOpenCv(const std::string& source, const std::string& destination, int upscale) {
    const cv::Mat colour = cv::imread(source, cv::IMREAD_COLOR);
    if (colour.empty()) throw std::runtime_error("OpenCV could not read " + source);
    cv::Mat gray;
    cv::cvtColor(colour, gray, cv::COLOR_BGR2GRAY);
    if (upscale > 1) cv::resize(gray, gray, cv::Size(), upscale, upscale, cv::INTER_CUBIC);
    cv::Mat blackAndWhite;
    cv::adaptiveThreshold(gray, blackAndWhite, 255, cv::ADAPTIVE_THRESH_MEAN_C, cv::THRESH_BINARY, windowFor(upscale),
                          contrast);
    if (!cv::imwrite(destination, blackAndWhite, {cv::IMWRITE_PNG_COMPRESSION, pngCompression})) {
        throw std::runtime_error("OpenCV could not write " + destination);
    }
}

// The share of pixels on which the two black-and-white copies agree, in percent.
double samePixelsPercent(const fs::path& first, const fs::path& second) {
    const cv::Mat a = cv::imread(first.string(), cv::IMREAD_GRAYSCALE);
    const cv::Mat b = cv::imread(second.string(), cv::IMREAD_GRAYSCALE);
    if (a.empty() || a.size() != b.size()) return 0;
    cv::Mat differing;
    cv::compare(a, b, differing, cv::CMP_NE);
    return 100.0 * (1.0 - static_cast<double>(cv::countNonZero(differing)) / static_cast<double>(a.total()));
}

// Times ours and theirs on each iteration, ours as the benchmark's own time,
// and reports both means and their ratio.
template <typename Ours, typename Theirs>
void sideBySide(benchmark::State& state, Ours ours, Theirs theirs) {
    double zelkoSeconds = 0;
    double openCvSeconds = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        ours();
        const auto middle = Clock::now();
        theirs();
        const auto end = Clock::now();
        const double zelko = std::chrono::duration<double>(middle - start).count();
        zelkoSeconds += zelko;
        openCvSeconds += std::chrono::duration<double>(end - middle).count();
        state.SetIterationTime(zelko);
    }
    const auto runs = static_cast<double>(state.iterations());
    state.counters["zelko_ms"] = 1000 * zelkoSeconds / runs;
    state.counters["opencv_ms"] = 1000 * openCvSeconds / runs;
    state.counters["ratio"] = zelkoSeconds / openCvSeconds;
}

// One preparation's peak in a fresh process of this program: {start, peak}.
bool peakOf(const std::string& side, const fs::path& snap, int upscale, double& start, double& peak) {
    const std::string self = fs::read_symlink("/proc/self/exe");
    const std::string report = zelko::OCR::run(self, {"--peak-memory", side, snap, std::to_string(upscale)});
    return std::sscanf(report.c_str(), "%lf %lf", &start, &peak) == 2;
}

void PrepareAgainstOpenCv(benchmark::State& state) {
    const int width = static_cast<int>(state.range(0));
    const int height = static_cast<int>(state.range(1));
    const int upscale = static_cast<int>(state.range(2));
    const fs::path snap = screenSnap(width, height, width >= 2000 ? 2 : 1);
    const fs::path ours = scratch() / "zelko.bw.png";
    const fs::path theirs = scratch() / "opencv.bw.png";
    sideBySide(
        state, [&] { zelko::OCR::binarize(snap, ours, upscale); },
        [&] { prepareWithOpenCv(snap, theirs, upscale); });
    state.counters["window"] = windowFor(upscale);
    state.counters["same_pixels_pct"] = samePixelsPercent(ours, theirs);

    double start = 0;
    double peak = 0;
    if (peakOf("zelko", snap, upscale, start, peak)) {
        state.counters["zelko_start_MB"] = start;
        state.counters["zelko_peak_MB"] = peak;
    }
    if (peakOf("opencv", snap, upscale, start, peak)) {
        state.counters["opencv_start_MB"] = start;
        state.counters["opencv_peak_MB"] = peak;
    }
}
// A 1440 × 900 snap is enlarged twice before reading and a double-density
// 2880 × 1800 one is not (OCR::upscaleFor), so both end up 2880 × 1800.
BENCHMARK(PrepareAgainstOpenCv)
    ->Args({1440, 900, 2})
    ->Args({2880, 1800, 1})
    ->MinTime(1.5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The thresholding rule alone on a whole enlarged screen of gray, against
// OpenCV's mean adaptive threshold on the same pixels. Each side writes into a
// destination it keeps from one iteration to the next (OpenCV reuses its
// output matrix once it has the right size), so neither pays for fresh pages.
void ThresholdAgainstOpenCv(benchmark::State& state) {
    const int width = 2880;
    const int height = 1800;
    const int upscale = 2;
    std::vector<uint8_t> gray(static_cast<size_t>(width) * height);
    for (size_t i = 0; i < gray.size(); ++i) gray[i] = static_cast<uint8_t>(200 + (i * 7919 % 56));
    const cv::Mat source(height, width, CV_8UC1, gray.data());
    std::vector<uint8_t> ours(gray.size());
    cv::Mat blackAndWhite;
    sideBySide(
        state,
        [&] {
            zelko::OCR::threshold(gray, ours, width, height, upscale);
            benchmark::DoNotOptimize(ours.data());
        },
        [&] {
            cv::adaptiveThreshold(source, blackAndWhite, 255, cv::ADAPTIVE_THRESH_MEAN_C, cv::THRESH_BINARY,
                                  windowFor(upscale), contrast);
            benchmark::DoNotOptimize(blackAndWhite.data);
        });
}
BENCHMARK(ThresholdAgainstOpenCv)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::strcmp(argv[1], "--peak-memory") == 0) {
        const double before = statusMegabytes("VmRSS");
        const fs::path prepared = scratch() / "peak.bw.png";
        const int upscale = std::atoi(argv[4]);
        if (std::strcmp(argv[2], "opencv") == 0) prepareWithOpenCv(argv[3], prepared, upscale);
        else zelko::OCR::binarize(argv[3], prepared, upscale);
        std::printf("%.1f %.1f\n", before, statusMegabytes("VmHWM"));
        fs::remove_all(scratch());
        return 0;
    }
    benchmark::AddCustomContext("opencv", "OpenCV " CV_VERSION);
    return zelko::bench::runBenchmarks(argc, argv);
}
