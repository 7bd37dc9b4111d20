// The HTTP client's costs that matter to a reading: one round trip to a server
// that answers at once, and how long a losing request keeps running after it
// has been cancelled (the race cannot return before its losers have ended).
#include <benchmark/benchmark.h>

#include <chrono>
#include <stop_token>
#include <thread>

#include "Pipeline/Http.h"
#include "fakes/FakeHttpServer.h"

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

}  // namespace

BENCHMARK_MAIN();
