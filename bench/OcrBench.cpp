// How long the free reader's OCR step takes: the black-and-white preparation
// on whole-screen snaps (with its peak memory), the whole OCR::read set
// against the stock `tesseract IMAGE - -l heb+eng --psm 6` command, and the
// step through the warm and the cold engine against that command at one
// thread; and the warm step on every reading fixture of the tests, through
// this build's engine, through an engine to compare with and through that
// command, taking turns.
//
// Peak memory: ru_maxrss_MB is this process's peak so far (so it only grows
// from one benchmark to the next); peak_MB is one preparation's own peak,
// measured in a fresh copy of this program (bench_ocr --peak-memory SNAP
// UPSCALE), next to start_MB, that copy's size before it began.
//
// Usage: bench_ocr [--engine-before PATH] [benchmark options]; PATH is
// another build's zelko-ocr, e.g. from before a change to the engine.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <vips/vips8>

#include "base/Process.h"
#include "ocr/OCR.h"
#include "ocr/WarmEngine.h"
#include "support/ReadingFixtures.h"
#include "vips/Vips.h"
#include "Snaps.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using vips::VImage;
using Clock = std::chrono::steady_clock;

using zelko::bench::scratch;
using zelko::bench::screenSnap;
using zelko::bench::statusMegabytes;

// Three lines of Hebrew in a 460 × 202 snap, the size of a typical selection.
fs::path smallSnap(int scale) {
    const fs::path path = scratch() / ("small-" + std::to_string(scale) + ".png");
    if (fs::exists(path)) return path;
    zelko::Vips::start();
    const std::string font = "Noto Sans Hebrew " + std::to_string(18 * scale);
    const VImage coverage =
        VImage::text("שלום לכולם, הפגישה של מחר\nתתחיל בשעה תשע בבוקר\nבמשרד הראשי של החברה",
                     VImage::option()->set("font", font.c_str())->set("dpi", 72)->set("align", VIPS_ALIGN_HIGH));
    coverage.invert()
        .gravity(VIPS_COMPASS_DIRECTION_CENTRE, 460 * scale, 202 * scale,
                 VImage::option()->set("extend", VIPS_EXTEND_WHITE))
        .write_to_file(path.c_str());
    return path;
}

// The peak of this whole process so far, in megabytes.
double processPeakMegabytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;  // ru_maxrss is in kilobytes on Linux
}

void Prepare(benchmark::State& state) {
    const int width = static_cast<int>(state.range(0));
    const int height = static_cast<int>(state.range(1));
    const int upscale = static_cast<int>(state.range(2));
    const fs::path snap = screenSnap(width, height, width >= 2000 ? 2 : 1);
    const fs::path prepared = scratch() / "prepared.bw.png";
    for (auto _ : state) zelko::OCR::binarize(snap, prepared, upscale);

    // The peak of one preparation in a fresh process, next to that process's
    // size before it started.
    const std::string self = fs::read_symlink("/proc/self/exe");
    const std::string report = zelko::OCR::run(self, {"--peak-memory", snap, std::to_string(upscale)});
    double before = 0;
    double peak = 0;
    if (std::sscanf(report.c_str(), "%lf %lf", &before, &peak) == 2) {
        state.counters["start_MB"] = before;
        state.counters["peak_MB"] = peak;
    }
    state.counters["ru_maxrss_MB"] = processPeakMegabytes();
    state.counters["pixels_out"] = static_cast<double>(width) * height * upscale * upscale;
}
BENCHMARK(Prepare)->Args({1440, 900, 1})->Args({2880, 1800, 1})->Args({1440, 900, 2})->Unit(benchmark::kMillisecond);

// The thresholding rule alone on a whole enlarged screen, without decoding
// and encoding.
void Threshold(benchmark::State& state) {
    const int width = 2880;
    const int height = 1800;
    std::vector<uint8_t> gray(static_cast<size_t>(width) * height);
    for (size_t i = 0; i < gray.size(); ++i) gray[i] = static_cast<uint8_t>(200 + (i * 7919 % 56));
    for (auto _ : state) benchmark::DoNotOptimize(zelko::OCR::threshold(gray, width, height, 2));
}
BENCHMARK(Threshold)->Unit(benchmark::kMillisecond);

// The stock command, as a user would type it: default environment, no shell;
// with oneThread, as `OMP_THREAD_LIMIT=1 tesseract ...`.
void runStock(const std::string& image, bool oneThread = false) {
    std::vector<std::string> variables;
    for (char** entry = environ; *entry; ++entry) {
        if (!oneThread || !std::string_view(*entry).starts_with("OMP_THREAD_LIMIT=")) variables.emplace_back(*entry);
    }
    if (oneThread) variables.emplace_back("OMP_THREAD_LIMIT=1");
    zelko::start({.program = "tesseract",
                  .arguments = {image, "-", "-l", "heb+eng", "--psm", "6"},
                  .environment = std::move(variables),
                  .searchPath = true,
                  .output = zelko::Stream::discarded(),
                  .error = zelko::Stream::discarded()})
        .wait();
}

// OCR::read (preparation, one or two engine runs with one OpenMP thread,
// tidying) against the stock command on the same snap. The time reported is
// OCR::read's; "ratio" is its time over the stock command's.
void ReadAgainstStock(benchmark::State& state) {
    const int scale = static_cast<int>(state.range(0));
    const fs::path snap = smallSnap(scale);
    unsetenv("OMP_THREAD_LIMIT");
    double readSeconds = 0;
    double stockSeconds = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        benchmark::DoNotOptimize(zelko::OCR::read(snap, scale));
        const auto middle = Clock::now();
        runStock(snap);
        const auto end = Clock::now();
        const double read = std::chrono::duration<double>(middle - start).count();
        readSeconds += read;
        stockSeconds += std::chrono::duration<double>(end - middle).count();
        state.SetIterationTime(read);
    }
    const auto runs = static_cast<double>(state.iterations());
    state.counters["read_s"] = readSeconds / runs;
    state.counters["stock_s"] = stockSeconds / runs;
    state.counters["ratio"] = readSeconds / stockSeconds;
}
BENCHMARK(ReadAgainstStock)->Arg(1)->Arg(2)->UseManualTime()->Iterations(6)->Unit(benchmark::kMillisecond);

// The OCR step through the warm engine (zelko-ocr, loaded before the snap
// arrives, as OCR::warm() has it when the user's drag ends) and through a
// cold one (started by the snap itself), against the stock command at one
// thread, `OMP_THREAD_LIMIT=1 tesseract SNAP - -l heb+eng --psm 6`, on the
// same snap in the same iteration. The time reported is the warm step's;
// warm_ratio and cold_ratio are each step's time over the stock command's.
void WarmReadAgainstStock(benchmark::State& state) {
    using zelko::OCR::WarmEngine;
    const int scale = static_cast<int>(state.range(0));
    const fs::path snap = smallSnap(scale);
    const auto program = WarmEngine::installedProgram();
    if (!program) {
        state.SkipWithError("zelko-ocr is not built beside this program");
        return;
    }
    unsetenv("OMP_THREAD_LIMIT");
    WarmEngine warm(WarmEngine::Settings{*program});
    warm.warm(zelko::OCR::tessdata());
    benchmark::DoNotOptimize(zelko::OCR::readWith(warm, snap, scale));  // loaded before the first timed snap
    double warmSeconds = 0;
    double coldSeconds = 0;
    double stockSeconds = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        benchmark::DoNotOptimize(zelko::OCR::readWith(warm, snap, scale));
        const auto warmEnd = Clock::now();
        {
            WarmEngine cold(WarmEngine::Settings{*program});
            benchmark::DoNotOptimize(zelko::OCR::readWith(cold, snap, scale));
        }
        const auto coldEnd = Clock::now();
        runStock(snap, true);
        const auto end = Clock::now();
        const double warmStep = std::chrono::duration<double>(warmEnd - start).count();
        warmSeconds += warmStep;
        coldSeconds += std::chrono::duration<double>(coldEnd - warmEnd).count();
        stockSeconds += std::chrono::duration<double>(end - coldEnd).count();
        state.SetIterationTime(warmStep);
    }
    const auto runs = static_cast<double>(state.iterations());
    state.counters["warm_s"] = warmSeconds / runs;
    state.counters["cold_s"] = coldSeconds / runs;
    state.counters["stock_one_thread_s"] = stockSeconds / runs;
    state.counters["warm_ratio"] = warmSeconds / stockSeconds;
    state.counters["cold_ratio"] = coldSeconds / stockSeconds;
    state.counters["engine_starts"] = static_cast<double>(warm.starts());
}
BENCHMARK(WarmReadAgainstStock)->Arg(1)->Arg(2)->UseManualTime()->Iterations(8)->Unit(benchmark::kMillisecond);

// The engine program to compare with, from --engine-before.
std::string engineBefore;

// The time a process's main thread has spent on a processor so far, in
// seconds, from the scheduler's own count (nanoseconds): unlike the time on
// the clock it hardly moves with the machine's other work.
double processorSeconds(const zelko::OCR::WarmEngine& engine) {
    const auto process = engine.process();
    if (!process) return 0;
    std::ifstream stat("/proc/" + std::to_string(*process) + "/schedstat");
    double nanoseconds = 0;
    stat >> nanoseconds;
    return nanoseconds / 1e9;
}

double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// The warm step (OCR::readWith through a warm engine) on one reading
// fixture, through this build's engine ("new"), the engine to compare with
// ("before", when there is one) and the stock command at one thread, in
// turns whose order changes every iteration so that none of them always
// follows another. The time reported is the new engine's; the counters are
// the medians in milliseconds and the median step's ratios, and the engine
// processes' own processor time per step (*_engine_cpu_ms), which a busy
// machine disturbs far less than the steps' times.
void WarmFixture(benchmark::State& state, const zelko::test::TextFixture& fixture, const fs::path& snap) {
    using zelko::OCR::WarmEngine;
    const auto program = WarmEngine::installedProgram();
    if (!program) {
        state.SkipWithError("zelko-ocr is not built beside this program");
        return;
    }
    unsetenv("OMP_THREAD_LIMIT");
    WarmEngine fresh(WarmEngine::Settings{*program});
    std::optional<WarmEngine> before;
    if (!engineBefore.empty()) before.emplace(WarmEngine::Settings{engineBefore});
    const double scale = fixture.pixelsPerPoint;
    // Loaded before the first timed step.
    benchmark::DoNotOptimize(zelko::OCR::readWith(fresh, snap, scale));
    if (before) benchmark::DoNotOptimize(zelko::OCR::readWith(*before, snap, scale));
    std::vector<double> freshTimes, beforeTimes, stockTimes, freshProcessor, beforeProcessor;
    const auto seconds = [](auto&& step) {
        const auto start = Clock::now();
        step();
        return std::chrono::duration<double>(Clock::now() - start).count();
    };
    // The step's time, and the engine's processor time during it.
    const auto timed = [&](WarmEngine& engine, std::vector<double>& times, std::vector<double>& processor) {
        const double usedBefore = processorSeconds(engine);
        const double step = seconds([&] { benchmark::DoNotOptimize(zelko::OCR::readWith(engine, snap, scale)); });
        times.push_back(step);
        processor.push_back(processorSeconds(engine) - usedBefore);
        return step;
    };
    int turn = 0;
    for (auto _ : state) {
        double freshStep = 0;
        for (int slot = 0; slot < 3; ++slot) {
            switch ((slot + turn) % 3) {
            case 0:
                freshStep = timed(fresh, freshTimes, freshProcessor);
                break;
            case 1:
                if (before) timed(*before, beforeTimes, beforeProcessor);
                break;
            default:
                stockTimes.push_back(seconds([&] { runStock(snap, true); }));
            }
        }
        ++turn;
        state.SetIterationTime(freshStep);
    }
    const double freshMedian = median(freshTimes), beforeMedian = median(beforeTimes), stockMedian = median(stockTimes);
    state.counters["new_ms"] = freshMedian * 1000;
    state.counters["new_engine_cpu_ms"] = median(freshProcessor) * 1000;
    state.counters["stock_one_thread_ms"] = stockMedian * 1000;
    state.counters["new_over_stock"] = freshMedian / stockMedian;
    if (before) {
        state.counters["before_ms"] = beforeMedian * 1000;
        state.counters["new_over_before"] = freshMedian / beforeMedian;
        state.counters["before_engine_cpu_ms"] = median(beforeProcessor) * 1000;
        state.counters["new_over_before_engine_cpu"] = median(freshProcessor) / median(beforeProcessor);
    }
    state.SetLabel(fixture.name);
}

// One benchmark per reading fixture, named by its number in the list.
void registerFixtures() {
    static const std::vector<zelko::test::TextFixture> fixtures = zelko::test::textFixtures();
    for (size_t index = 0; index < fixtures.size(); ++index) {
        const fs::path snap = scratch() / ("fixture-" + std::to_string(index) + ".png");
        fixtures[index].image.pngsave(snap.c_str());
        benchmark::RegisterBenchmark(("WarmFixture/" + std::to_string(index)).c_str(), WarmFixture, fixtures[index], snap)
            ->UseManualTime()
            ->Iterations(9)
            ->Unit(benchmark::kMillisecond);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--peak-memory") == 0) {
        const double before = statusMegabytes("VmRSS");
        const fs::path prepared = scratch() / "peak.bw.png";
        zelko::OCR::binarize(argv[2], prepared, std::atoi(argv[3]));
        std::printf("%.1f %.1f\n", before, statusMegabytes("VmHWM"));
        fs::remove_all(scratch());
        return 0;
    }
    // Our own option goes before Google Benchmark sees the rest.
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--engine-before") == 0 && i + 1 < argc) engineBefore = argv[++i];
        else argv[kept++] = argv[i];
    }
    argc = kept;
    registerFixtures();
    return zelko::bench::runBenchmarks(argc, argv);
}
