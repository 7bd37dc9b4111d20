#include "SoakFaults.h"

#include <unistd.h>

#include <mutex>
#include <random>

#include <nlohmann/json.hpp>

#include "support/FakeHttpServer.h"

namespace zelko::soak {

namespace {
using test::Reply;
using namespace std::chrono_literals;

const nlohmann::json chat = {
    {"kind", "chat"},
    {"items",
     {{{"sender", "Dana"}, {"phone", ""}, {"time", "20:01"}, {"mine", false}, {"original", "היי, מתי נפגשים?"}, {"english", "Hi, when do we meet?"}},
      {{"sender", ""}, {"phone", ""}, {"time", "20:02"}, {"mine", true}, {"original", "בשמונה בערב"}, {"english", "At eight in the evening"}}}}};
const nlohmann::json text = {
    {"kind", "text"},
    {"items", {{{"sender", ""}, {"phone", ""}, {"time", ""}, {"mine", false}, {"original", "שלום עולם"}, {"english", "Hello world"}}}}};

// What can go wrong with one reply, and how often relative to each other.
enum class Fault { none, late, serverError, garbage, truncated, reset, trickle, stall, silence };
constexpr std::pair<Fault, int> faultWeights[] = {
    {Fault::late, 5},  {Fault::serverError, 12}, {Fault::garbage, 12}, {Fault::truncated, 10},
    {Fault::reset, 10}, {Fault::trickle, 10},    {Fault::stall, 3},    {Fault::silence, 3},
};

// Picks faults for one service: a good reply `goodPercent` times in a hundred,
// otherwise one of the faults. Handlers run on the server's connection
// threads, hence the lock.
class Faults {
public:
    Faults(unsigned seed, int goodPercent) : random_(seed), good_(goodPercent) {}
    Fault next() {
        std::lock_guard guard(lock_);
        if (std::uniform_int_distribution<int>(0, 99)(random_) < good_) return Fault::none;
        int total = 0;
        for (const auto& entry : faultWeights) total += entry.second;
        int roll = std::uniform_int_distribution<int>(0, total - 1)(random_);
        for (const auto& [fault, weight] : faultWeights) {
            if (roll < weight) return fault;
            roll -= weight;
        }
        return Fault::none;
    }

private:
    std::mutex lock_;
    std::mt19937 random_;
    int good_;
};

// The good reply, spoiled by the fault. Garbage carries bytes that are not
// UTF-8 but no line feeds, so every log entry stays on one line.
Reply spoil(Fault fault, const std::string& good) {
    switch (fault) {
    case Fault::none: return Reply::json(good);
    case Fault::late: return Reply::json(good).after(1500ms);
    case Fault::serverError: return Reply::json(R"({"error":{"message":"overloaded"}})", 500);
    case Fault::garbage: return Reply::text("<html>\xff\xfe Service \x01 Unavailable</html>" + good.substr(0, good.size() / 2));
    case Fault::truncated: {
        Reply reply = Reply::json(good.substr(0, good.size() / 2));
        reply.headers.emplace_back("Content-Length", std::to_string(good.size()));
        return reply;
    }
    case Fault::reset: return Reply::reset(50ms);
    case Fault::trickle: return Reply::json(good).trickle(16, 40ms);
    case Fault::stall: return Reply::json(good).stallAfterBytes(good.size() / 2);
    case Fault::silence: return Reply::silence();
    }
    return Reply::json(good);
}
}  // namespace

void serve(unsigned seed, int portsOut, int keepAlive) {
    // Readers further down the order get their turn only when those before
    // them fail, so the first ones fail most often.
    Faults openaiFaults(seed, 25), serverFaults(seed + 1, 35), translatorFaults(seed + 2, 50);
    test::FakeHttpServer openai([&](const test::Received& request) {
        const nlohmann::json& reading = request.body.size() % 2 ? chat : text;
        const nlohmann::json completion = {{"choices", {{{"message", {{"role", "assistant"}, {"content", reading.dump()}}}}}}};
        return spoil(openaiFaults.next(), completion.dump());
    });
    test::FakeHttpServer server([&](const test::Received& request) {
        const nlohmann::json& reading = request.body.size() % 2 ? text : chat;
        return spoil(serverFaults.next(), nlohmann::json{{"ok", true}, {"reading", reading}}.dump());
    });
    test::FakeHttpServer translator([&](const test::Received&) {
        return spoil(translatorFaults.next(), R"([[["Hello world","שלום עולם",null,null,10]],null,"iw"])");
    });
    const Ports ports{openai.port(), server.port(), translator.port()};
    if (::write(portsOut, &ports, sizeof ports) != sizeof ports) return;
    ::close(portsOut);
    char ignored;
    while (::read(keepAlive, &ignored, 1) > 0) {
    }
}

}  // namespace zelko::soak
