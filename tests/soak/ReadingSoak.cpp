// The reading pipeline under a long run of faults: hundreds of snaps, four at
// a time, each read the way the agent reads it (vision model, server, free
// reader, then the snap removed), against loopback services that answer with
// errors, garbage, cut-off bodies, resets, trickles and silences, and an OCR
// engine that is sometimes slow. It fails when a reading never ends, when a
// snap or a black-and-white copy is left behind, when a log entry is broken,
// or when resident memory keeps growing after the warm-up.
//
//     reading_soak [--snaps N] [--parallel N] [--seed N]
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <random>
#include <regex>
#include <thread>

#include "geometry/Geometry.h"
#include "support/FakePlatform.h"
#include "support/OcrImages.h"
#include "ocr/OCR.h"
#include "base/PrivateFile.h"
#include "support/Support.h"
#include "SoakFaults.h"
#include "readers/ReadingPipeline.h"

namespace fs = std::filesystem;
using namespace zelko;
using Clock = std::chrono::steady_clock;

namespace {

struct Options {
    int snaps = 300;
    int parallel = 4;
    unsigned seed = 7;
};

Options parse(int argc, char** argv) {
    Options options;
    for (int index = 1; index + 1 < argc; index += 2) {
        const std::string name = argv[index];
        const int value = std::atoi(argv[index + 1]);
        if (name == "--snaps") options.snaps = std::max(1, value);
        else if (name == "--parallel") options.parallel = std::max(1, value);
        else if (name == "--seed") options.seed = static_cast<unsigned>(value);
    }
    return options;
}

long residentKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return 0;
}

long median(std::vector<long> values) {
    if (values.empty()) return 0;
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
}

// Runs the three fake services in a child process, so that what they keep
// of every request never counts toward the soak's own memory. Returns the
// child's pid and the ports; the child ends when `keepAlive` closes.
pid_t startServices(unsigned seed, int& keepAlive, soak::Ports& ports) {
    int portPipe[2], alivePipe[2];
    if (::pipe(portPipe) != 0 || ::pipe(alivePipe) != 0) throw std::runtime_error("pipe");
    const pid_t child = ::fork();
    if (child < 0) throw std::runtime_error("fork");
    if (child == 0) {
        ::close(portPipe[0]);
        ::close(alivePipe[1]);
        soak::serve(seed, portPipe[1], alivePipe[0]);
        std::_Exit(0);
    }
    ::close(portPipe[1]);
    ::close(alivePipe[0]);
    if (::read(portPipe[0], &ports, sizeof ports) != sizeof ports) throw std::runtime_error("the services did not start");
    ::close(portPipe[0]);
    keepAlive = alivePipe[1];
    return child;
}

// The snaps the soak cycles through: plain text, light on dark, a chat, and
// a snap taken at two pixels per point.
std::vector<std::pair<std::string, double>> makeSnaps(const fs::path& folder) {
    test::startImages();
    std::vector<std::pair<std::string, double>> snaps;
    const auto add = [&](const vips::VImage& image, const std::string& name, double pixelsPerPoint) {
        const std::string path = (folder / name).string();
        image.write_to_file(path.c_str());
        snaps.emplace_back(path, pixelsPerPoint);
    };
    add(test::textCard("שלום עולם, מה שלומך היום?", 36, {0, 0, 0}, {255, 255, 255}, 20), "text.png", 1);
    add(test::textCard("הפגישה נדחתה למחר", 32, {230, 230, 230}, {30, 30, 40}, 20), "dark.png", 1);
    add(test::chatSnap({"היי, מתי נפגשים?", "בשמונה בערב", "מעולה, נתראה"}, 30), "chat.png", 1);
    add(test::textCard("תודה רבה על העזרה", 64, {20, 20, 20}, {250, 250, 245}, 40), "retina.png", 2);
    return snaps;
}

// An engine that is now and then slow to start: a shell script that sleeps
// up to three seconds before it hands over to the real Tesseract.
fs::path slowEngine(const fs::path& folder, const std::string& real) {
    const fs::path engine = folder / "slow-tesseract";
    test::writeFile(engine, "#!/bin/sh\n"
                            "pause=$(od -An -N1 -tu1 /dev/urandom | tr -d ' ')\n"
                            "if [ $((pause % 4)) -eq 0 ]; then sleep $((pause % 3 + 1)); fi\n"
                            "exec '" + real + "' \"$@\"\n");
    fs::permissions(engine, fs::perms::owner_all);
    return engine;
}

// Every log entry must be whole: a stamp, then a message that starts the way
// one of the pipeline's lines starts. Nothing here writes line feeds.
std::vector<std::string> brokenLogLines(const fs::path& log) {
    static const std::regex whole(
        R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d \+0000 )"
        R"((ai gpt-[^ ]+: \d+ (chat|text) items in \d+\.\d\ds)"
        R"(|ai gpt-[^ ]+ failed: .*|ai failed, using the free reader: .*)"
        R"(|zelko server: \d+ (chat|text) items in \d+\.\d\ds|zelko server failed: .*)"
        R"(|translate try failed: .*|translate failed: .*|free reader: \d+ chars from \w* in \d+\.\d\ds))");
    std::vector<std::string> broken;
    const std::string text = test::readFile(log);
    if (!text.empty() && text.back() != '\n') broken.push_back("(no line feed at the end)");
    for (const auto& line : test::lines(text))
        if (!std::regex_match(line, whole)) broken.push_back(line);
    return broken;
}

}  // namespace

int main(int argc, char** argv) {
    const Options options = parse(argc, argv);
    const auto engine = OCR::tesseract();
    if (!engine || !OCR::available()) {
        std::cerr << "the soak needs Tesseract with its Hebrew data\n";
        return 2;
    }
    test::ScratchHome home;
    const fs::path log = home.enableLog();
    const fs::path temporary = home.path() / "tmp";
    const auto snaps = makeSnaps(home.path());
    const fs::path slow = slowEngine(home.path(), *engine);

    soak::Ports ports{};
    int keepAlive = -1;
    const pid_t services = startServices(options.seed, keepAlive, ports);
    const auto local = [](uint16_t port, const std::string& path) {
        return "http://127.0.0.1:" + std::to_string(port) + path;
    };
    test::ScopedEnvironment key("OPENAI_API_KEY", "sk-soak-0123456789");
    test::ScopedEnvironment openai("OPENAI_BASE_URL", local(ports.openai, "/v1"));
    test::ScopedEnvironment server("ZELKO_ENDPOINT", local(ports.server, "/api/zelko"));
    test::ScopedEnvironment translator("ZELKO_TRANSLATE_BASE_URL", local(ports.translator, ""));

    platform::FakePlatform platform;
    Pipeline::Readers readers = Pipeline::Readers::real(platform);
    readers.ocr = [&slow](const std::string& png, double pixelsPerPoint) {
        return OCR::readWith(slow.string(), png, pixelsPerPoint);
    };

    std::mutex lock;
    std::condition_variable progressed;
    std::map<std::string, int> outcomes;
    std::vector<long> resident(static_cast<size_t>(options.snaps), 0);
    std::atomic<int> next{0};
    int finished = 0;
    std::vector<std::string> problems;
    const auto start = Clock::now();

    std::vector<std::thread> workers;
    for (int worker = 0; worker < options.parallel; ++worker) {
        workers.emplace_back([&] {
            for (int index = next++; index < options.snaps; index = next++) {
                const auto& [source, pixelsPerPoint] = snaps[static_cast<size_t>(index) % snaps.size()];
                const std::string png = Capture::snapPath(temporary.string());
                PrivateFile::copy(source, png);
                std::string outcome;
                Pipeline::readSnap(readers, png, pixelsPerPoint,
                                   [&](const std::optional<Reading>& reading, const std::string& message) {
                                       outcome = reading ? "read (" + reading->kind + ")" : message;
                                   });
                std::lock_guard guard(lock);
                if (fs::exists(png)) problems.push_back("snap left behind: " + png);
                ++outcomes[outcome];
                resident[static_cast<size_t>(index)] = residentKiB();
                ++finished;
                progressed.notify_all();
            }
        });
    }

    // A reading that never ends is the worst fault of all; the longest
    // legitimate one is a few idle time-outs in a row.
    {
        std::unique_lock guard(lock);
        int seen = 0;
        while (finished < options.snaps) {
            if (!progressed.wait_for(guard, std::chrono::minutes(3), [&] { return finished != seen; })) {
                std::cerr << "FAIL: no reading ended for three minutes (" << finished << " of " << options.snaps
                          << " done)\n";
                std::_Exit(1);
            }
            seen = finished;
            if (seen % 25 == 0)
                std::cerr << seen << " snaps, " << residentKiB() / 1024 << " MiB resident, "
                          << std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - start).count() << " s\n";
        }
    }
    for (auto& worker : workers) worker.join();
    ::close(keepAlive);
    ::waitpid(services, nullptr, 0);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();

    for (const auto& entry : fs::directory_iterator(temporary)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with("orvane-") || name.ends_with(".bw.png")) problems.push_back("left in the temporary folder: " + name);
    }
    const auto broken = brokenLogLines(log);
    for (const auto& line : broken) problems.push_back("broken log entry: " + line);

    // Memory after warm-up: the middle of the run against its last stretch.
    const size_t count = resident.size();
    const std::vector<long> middle(resident.begin() + static_cast<long>(count / 3), resident.begin() + static_cast<long>(count / 2));
    const std::vector<long> last(resident.begin() + static_cast<long>(count * 5 / 6), resident.end());
    const long before = median(middle), after = median(last);
    const long allowedKiB = 16 * 1024;
    if (after - before > allowedKiB)
        problems.push_back("resident memory grew from " + std::to_string(before / 1024) + " MiB to " +
                           std::to_string(after / 1024) + " MiB after the warm-up");

    std::printf("%d snaps, %d at a time, in %.0f s\n", options.snaps, options.parallel, seconds);
    for (const auto& [outcome, times] : outcomes) std::printf("  %4d  %s\n", times, outcome.c_str());
    // Which readers answered and how often each failed, from the log.
    std::map<std::string, int> subjects;
    const auto entries = test::lines(test::readFile(log));
    for (const auto& line : entries) {
        const std::string message = test::withoutStamp(line);
        ++subjects[message.substr(0, message.find(": "))];
    }
    std::printf("log entries: %zu, broken: %zu\n", entries.size(), broken.size());
    for (const auto& [subject, times] : subjects) std::printf("  %4d  %s\n", times, subject.c_str());
    std::printf("resident memory: %ld MiB at the first third, %ld MiB at the end (peak %ld MiB)\n", before / 1024,
                after / 1024, *std::max_element(resident.begin(), resident.end()) / 1024);
    for (const auto& problem : problems) std::printf("FAIL: %s\n", problem.c_str());
    if (!problems.empty()) return 1;
    std::printf("PASS\n");
    return 0;
}
