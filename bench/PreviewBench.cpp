// The whole `zelko --preview SNAP OUTPUT` process, as a user waits for it:
// start-up, the reading through the server reader (pointed at a loopback
// server that answers at once), both PNG renderings and the exit. Beside it,
// the anchor: the same binary's `--version`, which loads the same libraries
// and ends before Qt starts, so the difference is what the mode itself costs.
//
// Every outside address is pointed at the loopback server, no display is
// given (the mode picks Qt's offscreen platform) and the home folder is an
// empty one with no keyring reachable, so no OpenAI key can be found.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include "Snaps.h"
#include "base/Process.h"
#include "support/FakeHttpServer.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using zelko::bench::scratch;
using zelko::test::FakeHttpServer;
using zelko::test::Received;
using zelko::test::Reply;

const char* const answer = R"({"ok":true,"reading":{"kind":"chat","items":[
    {"sender":"Dana","phone":"","time":"10:41","mine":false,"original":"שלום, מה שלומך?","english":"Hi, how are you?"},
    {"sender":"","phone":"","time":"10:42","mine":true,"original":"בסדר","english":"Fine"}]}})";

// This process's environment less anything that could reach a display, a
// keyring or a key, plus the loopback addresses and an empty home.
std::vector<std::string> environment(const FakeHttpServer& server, const fs::path& home) {
    const std::vector<std::string> dropped = {"DISPLAY=", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM=", "HOME=", "TMPDIR=",
                                              "XDG_CONFIG_HOME=", "XDG_RUNTIME_DIR=", "DBUS_SESSION_BUS_ADDRESS=",
                                              "OPENAI_API_KEY=", "ZELKO_ENDPOINT=", "OPENAI_BASE_URL=",
                                              "ZELKO_TRANSLATE_BASE_URL="};
    std::vector<std::string> result;
    for (char** entry = environ; *entry; ++entry) {
        const std::string line = *entry;
        bool keep = true;
        for (const std::string& prefix : dropped) keep = keep && !line.starts_with(prefix);
        if (keep) result.push_back(line);
    }
    result.push_back("HOME=" + home.string());
    result.push_back("TMPDIR=" + (home / "tmp").string());
    result.push_back("XDG_CONFIG_HOME=" + (home / ".config").string());
    result.push_back("DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/bus");
    result.push_back("OV_TEST_FRESH_MAC=1");
    result.push_back("ZELKO_ENDPOINT=" + server.url("/api/zelko"));
    result.push_back("OPENAI_BASE_URL=" + server.url());
    result.push_back("ZELKO_TRANSLATE_BASE_URL=" + server.url());
    return result;
}

// Runs the program to its end with standard output in a file; returns the
// exit status, or -1 when it did not exit normally.
int runToEnd(std::vector<std::string> words, std::vector<std::string> variables, const fs::path& printed) {
    const std::string program = words.front();
    words.erase(words.begin());
    zelko::Child child = zelko::start({.program = program,
                                       .arguments = std::move(words),
                                       .environment = std::move(variables),
                                       .output = zelko::Stream::file(printed.string(), 0644),
                                       .error = zelko::Stream::discarded()});
    const int status = child.wait();
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string contents(const fs::path& path) {
    std::ifstream file(path);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

struct Home {
    fs::path path = scratch() / "home";
    Home() { fs::create_directories(path / "tmp"); }
    ~Home() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
};

// A 1440 × 900 screen snap, read as a double-density snap, as the mode does.
void PreviewProcess(benchmark::State& state) {
    FakeHttpServer server([](const Received&) { return Reply::json(answer); });
    const Home home;
    const auto variables = environment(server, home.path);
    const std::string snap = zelko::bench::screenSnap(1440, 900, 1).string();
    const std::string output = (home.path / "out.png").string();
    const fs::path printed = home.path / "printed.txt";
    for (auto _ : state) {
        const int status = runToEnd({ZELKO_BINARY, "--preview", snap, output}, variables, printed);
        // The server reader's answer in the printed lines proves the reading
        // came from the loopback server and not from a slower fallback.
        if (status != 0 || contents(printed).find("kind chat") == std::string::npos) {
            state.SkipWithError(("--preview failed: " + contents(printed)).c_str());
            break;
        }
    }
    state.counters["requests"] = static_cast<double>(server.count());
}
BENCHMARK(PreviewProcess)->UseRealTime()->MinTime(2)->Unit(benchmark::kMillisecond);

void VersionProcessAnchor(benchmark::State& state) {
    FakeHttpServer server([](const Received&) { return Reply::json(answer); });
    const Home home;
    const auto variables = environment(server, home.path);
    const fs::path printed = home.path / "printed.txt";
    for (auto _ : state) {
        if (runToEnd({ZELKO_BINARY, "--version"}, variables, printed) != 0) {
            state.SkipWithError("--version failed");
            break;
        }
    }
}
BENCHMARK(VersionProcessAnchor)->UseRealTime()->MinTime(2)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return zelko::bench::runBenchmarks(argc, argv);
}
