// The HTTP client's costs that matter to a reading: one round trip to a server
// that answers at once, and how long a losing request keeps running after it
// has been cancelled (the race cannot return before its losers have ended).
// Each has an anchor beside it: the same request through a bare libcurl easy
// handle, and that handle aborted the usual way, from its progress callback.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <atomic>
#include <chrono>
#include <stop_token>
#include <string>
#include <thread>

#include "http/Http.h"
#include "support/FakeHttpServer.h"

namespace {

using namespace std::chrono_literals;
using zelko::test::FakeHttpServer;
using zelko::test::Received;
using zelko::test::Reply;

zelko::Http::Request translateLikeRequest(const FakeHttpServer& server) {
    zelko::Http::Request request;
    request.url = server.url("/translate_a/single?client=gtx&sl=auto&tl=en&dt=t");
    request.headers = {{"Content-Type", "application/x-www-form-urlencoded;charset=utf-8"}};
    request.body = "q=%D7%A9%D7%9C%D7%95%D7%9D";
    request.idleTimeout = 8s;
    return request;
}

void RoundTrip(benchmark::State& state) {
    FakeHttpServer server([](const Received&) { return Reply::json(R"([[["Hello"]],null,"iw"])"); });
    const auto request = translateLikeRequest(server);
    for (auto _ : state) {
        const auto response = zelko::Http::send(request);
        if (response.status != 200) state.SkipWithError("the server did not answer 200");
        benchmark::DoNotOptimize(response.body.data());
    }
}
BENCHMARK(RoundTrip)->Unit(benchmark::kMillisecond);

size_t keepReply(char* data, size_t size, size_t count, void* reply) {
    static_cast<std::string*>(reply)->append(data, size * count);
    return size * count;
}

// A fresh easy handle per request, as the client makes, with the same URL,
// headers and body; nothing else is set, so libcurl's defaults decide.
struct BareRequest {
    CURL* easy = curl_easy_init();
    curl_slist* headers = nullptr;
    std::string reply;

    explicit BareRequest(const zelko::Http::Request& request) {
        for (const auto& [name, value] : request.headers) {
            headers = curl_slist_append(headers, (name + ": " + value).c_str());
        }
        curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request.body.data());
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, keepReply);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, &reply);
    }
    ~BareRequest() {
        curl_slist_free_all(headers);
        curl_easy_cleanup(easy);
    }
    BareRequest(const BareRequest&) = delete;
    BareRequest& operator=(const BareRequest&) = delete;
};

void BareCurlRoundTrip(benchmark::State& state) {
    FakeHttpServer server([](const Received&) { return Reply::json(R"([[["Hello"]],null,"iw"])"); });
    const auto request = translateLikeRequest(server);
    zelko::Http::globalInit();
    for (auto _ : state) {
        BareRequest bare(request);
        const CURLcode result = curl_easy_perform(bare.easy);
        long status = 0;
        curl_easy_getinfo(bare.easy, CURLINFO_RESPONSE_CODE, &status);
        if (result != CURLE_OK || status != 200) state.SkipWithError("the bare request did not get its 200");
        benchmark::DoNotOptimize(bare.reply.data());
    }
}
BENCHMARK(BareCurlRoundTrip)->Unit(benchmark::kMillisecond);

// From the stop request to send() having returned, for a request the server
// has received and is sitting on.
void CancelInFlight(benchmark::State& state) {
    FakeHttpServer server([](const Received&) { return Reply::silence(); });
    const auto request = translateLikeRequest(server);
    for (auto _ : state) {
        std::stop_source stop;
        std::chrono::steady_clock::time_point returned;
        const std::size_t before = server.count();
        std::jthread sender([&] {
            try {
                zelko::Http::send(request, stop.get_token());
            } catch (const zelko::Http::Cancelled&) {
            }
            returned = std::chrono::steady_clock::now();
        });
        if (!server.waitForCount(before + 1, 5s)) state.SkipWithError("the request never arrived");
        const auto asked = std::chrono::steady_clock::now();
        stop.request_stop();
        sender.join();
        state.SetIterationTime(std::chrono::duration<double>(returned - asked).count());
    }
}
BENCHMARK(CancelInFlight)->UseManualTime()->Unit(benchmark::kMillisecond);

// A non-zero return from the progress callback aborts a transfer.
int abortWhenAsked(void* flag, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<std::atomic<bool>*>(flag)->load() ? 1 : 0;
}

// The same wait for a bare easy handle stopped through its progress callback,
// which libcurl calls only when it comes round to it while the server is
// silent.
void BareCurlCancelInFlight(benchmark::State& state) {
    FakeHttpServer server([](const Received&) { return Reply::silence(); });
    const auto request = translateLikeRequest(server);
    zelko::Http::globalInit();
    for (auto _ : state) {
        std::atomic<bool> stop = false;
        std::chrono::steady_clock::time_point returned;
        CURLcode result = CURLE_OK;
        const std::size_t before = server.count();
        std::jthread sender([&] {
            BareRequest bare(request);
            curl_easy_setopt(bare.easy, CURLOPT_NOPROGRESS, 0L);
            curl_easy_setopt(bare.easy, CURLOPT_XFERINFOFUNCTION, abortWhenAsked);
            curl_easy_setopt(bare.easy, CURLOPT_XFERINFODATA, &stop);
            result = curl_easy_perform(bare.easy);
            returned = std::chrono::steady_clock::now();
        });
        if (!server.waitForCount(before + 1, 5s)) state.SkipWithError("the request never arrived");
        const auto asked = std::chrono::steady_clock::now();
        stop = true;
        sender.join();
        if (result != CURLE_ABORTED_BY_CALLBACK) state.SkipWithError("the transfer was not aborted by its callback");
        state.SetIterationTime(std::chrono::duration<double>(returned - asked).count());
    }
}
BENCHMARK(BareCurlCancelInFlight)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
