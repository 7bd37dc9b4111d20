// What the server reader costs on a full double-density screenful, against a
// loopback server that answers at once: the whole Remote::read next to its two
// big parts, the snap's re-encoding (Snapshot::jpeg) and a bare libcurl POST
// of a body of the same size. The lines printed after the table give the
// reader's own overhead, reader − (encode + POST): the JSON, base64 and HTTP
// client work around the two parts.
//
// The three run one after another, so a machine whose load changes meanwhile
// skews the difference; --benchmark_repetitions=5
// --benchmark_enable_random_interleaving=true spreads that out.
//
// How long a losing request takes to end once cancelled is measured by
// CancelInFlight in bench_http.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <glib.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <vips/vips8>

#include "support/FakePlatform.h"
#include "http/Http.h"
#include "vips/Vips.h"
#include "readers/Remote.h"
#include "readers/Snapshot.h"
#include "Snaps.h"
#include "support/FakeHttpServer.h"

namespace {

namespace fs = std::filesystem;
using vips::VImage;
using zelko::test::FakeHttpServer;
using zelko::test::Received;
using zelko::test::Reply;

const std::string answer =
    R"({"ok": true, "reading": {"kind":"chat","items":[{"sender":"Dana","phone":"","time":"10:41","mine":false,)"
    R"("original":"שלום","english":"Hello"}]}})";

using zelko::bench::scratch;

// A 2880 × 1800 screen (a 1440 × 900 display at two pixels per point) full of
// Hebrew chat bubbles: the whole screen of a common laptop, so the re-encoding
// has to shrink it, and the kind of text the reader is for.
const std::string& screenful() {
    static const std::string path = zelko::bench::screenSnap(2880, 1800, 2, 4).string();
    return path;
}

// The body Remote::read sends for the snap, built the same way, with a device
// identifier of the same length.
std::string serverBody(const std::string& jpeg) {
    gchar* encoded = g_base64_encode(reinterpret_cast<const guchar*>(jpeg.data()), jpeg.size());
    const nlohmann::json body = {
        {"image", encoded}, {"type", "image/jpeg"}, {"device", "00000000-0000-4000-8000-000000000000"}};
    g_free(encoded);
    return body.dump();
}

void ServerReader(benchmark::State& state) {
    FakeHttpServer server([](const Received&) { return Reply::json(answer); });
    setenv("ZELKO_ENDPOINT", server.url("/api/zelko").c_str(), 1);
    zelko::platform::FakePlatform platform;
    const std::string& snap = screenful();
    for (auto _ : state) {
        const zelko::Reading reading = zelko::Remote::read(platform, snap);
        benchmark::DoNotOptimize(reading.items.data());
    }
    unsetenv("ZELKO_ENDPOINT");
    const auto requests = server.received();
    if (!requests.empty()) state.counters["body_MB"] = static_cast<double>(requests.back().body.size()) / 1e6;
}
BENCHMARK(ServerReader)->Unit(benchmark::kMillisecond);

void EncodeOnly(benchmark::State& state) {
    const std::string& snap = screenful();
    std::size_t bytes = 0;
    for (auto _ : state) {
        const std::string jpeg = zelko::Snapshot::jpeg(snap, 2000, 0.85);
        bytes = jpeg.size();
        benchmark::DoNotOptimize(jpeg.data());
    }
    state.counters["jpeg_KB"] = static_cast<double>(bytes) / 1e3;
    state.counters["png_KB"] = static_cast<double>(fs::file_size(screenful())) / 1e3;
}
BENCHMARK(EncodeOnly)->Unit(benchmark::kMillisecond);

size_t keepReply(char* data, size_t size, size_t count, void* reply) {
    static_cast<std::string*>(reply)->append(data, size * count);
    return size * count;
}

// libcurl with nothing of ours around it: a fresh handle per request, as the
// reader's client makes, and the same headers, so only the transfer is timed.
void PostOnly(benchmark::State& state) {
    FakeHttpServer server([](const Received&) { return Reply::json(answer); });
    const std::string url = server.url("/api/zelko");
    const std::string body = serverBody(zelko::Snapshot::jpeg(screenful(), 2000, 0.85));
    zelko::Http::globalInit();
    for (auto _ : state) {
        CURL* easy = curl_easy_init();
        curl_slist* headers = nullptr;
        headers = curl_slist_append(headers, "Content-Type: application/json");
        headers = curl_slist_append(headers, "User-Agent: Zelko/dev");
        headers = curl_slist_append(headers, "Expect:");
        headers = curl_slist_append(headers, "Accept:");
        std::string reply;
        curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body.data());
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, keepReply);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, &reply);
        const CURLcode result = curl_easy_perform(easy);
        long status = 0;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
        curl_slist_free_all(headers);
        curl_easy_cleanup(easy);
        if (result != CURLE_OK || status != 200) state.SkipWithError("the bare POST did not get its 200");
        benchmark::DoNotOptimize(reply.data());
    }
    state.counters["body_MB"] = static_cast<double>(body.size()) / 1e6;
}
BENCHMARK(PostOnly)->Unit(benchmark::kMillisecond);

// The console table as usual, then the overhead line computed from the times
// it printed.
class OverheadReporter : public benchmark::ConsoleReporter {
public:
    // A reporter made here does not see --benchmark_color, so colour follows
    // whether the table goes to a terminal.
    OverheadReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            // With repetitions the median stands for the benchmark: it shrugs
            // off the odd run slowed by other work on the machine.
            if (run.error_occurred || (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median")) continue;
            times_[run.run_name.function_name] = {run.GetAdjustedRealTime(), run.GetAdjustedCPUTime()};
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // Wall time is what the user waits for; the calling thread's CPU time
    // leaves out libvips' worker threads and so shows the reader's own work
    // more steadily on a busy machine.
    void Finalize() override {
        ConsoleReporter::Finalize();
        if (!times_.contains("ServerReader") || !times_.contains("EncodeOnly") || !times_.contains("PostOnly")) return;
        const Times reader = times_["ServerReader"], encode = times_["EncodeOnly"], post = times_["PostOnly"];
        const auto line = [](const char* what, double whole, double encoding, double posting) {
            const double overhead = whole - (encoding + posting);
            std::printf("reader overhead, %s = ServerReader - (EncodeOnly + PostOnly) = %.2f - (%.2f + %.2f) = %.2f ms\n",
                        what, whole, encoding, posting, overhead);
        };
        line("wall time", reader.wall, encode.wall, post.wall);
        line("calling thread's CPU time", reader.cpu, encode.cpu, post.cpu);
    }

private:
    struct Times {
        double wall = 0;
        double cpu = 0;
    };
    std::map<std::string, Times> times_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    OverheadReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    std::error_code ignored;
    fs::remove_all(scratch(), ignored);
    return 0;
}
