// The limits over real HTTP: the daily count exact under concurrent
// requests, in one process and across two instances sharing one real
// redis-server; Redis dying mid-run; the rate per address; the busy answer;
// a stop in the middle of a burst.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <nlohmann/json.hpp>

#include "Messages.h"
#include "ServerFixture.h"

namespace zelko {
namespace {

using nlohmann::json;
using test::Reply;

const std::string key = "sk-server-secret";

// Sorts the answers of many threads into readings, refusals by their text, and the rest. The mutex
// covers the writes; readingCount() and the tests read the maps without it, so they must wait
// until the sending threads are joined.
struct Tally {
    std::mutex mutex;
    std::map<std::string, int> readings;  // per device
    std::map<std::string, int> messages;  // per message text
    // Answers that are neither a reading nor a message, and requests that threw before an answer
    // came.
    int other = 0;

    void add(const std::string& device, const Http::Response& response) {
        std::lock_guard guard(mutex);
        // With exceptions off, a body that is not JSON becomes a discarded value, which is no
        // object and so ends up in other.
        const json answer = json::parse(response.body, nullptr, false);
        if (answer.is_object() && answer.value("ok", false) && answer.contains("reading"))
            ++readings[device];
        else if (answer.is_object() && answer.contains("message") && answer["message"].is_string())
            ++messages[answer["message"].get<std::string>()];
        else
            ++other;
    }
    int readingCount() {
        int total = 0;
        for (auto& [device, count] : readings) total += count;
        return total;
    }
};

class ServerLimits : public ::testing::Test, public test::ServerTest {
protected:
    // The rule answers however many requests come, where a queue would have to be filled to the
    // right length. A test that needs a slower model sets its own rule before it starts its
    // servers.
    ServerLimits() {
        answerVision([](const test::Received&) { return Reply::json(test::completion(test::chatReading)); });
    }

    // Sends `perDevice` requests for each of `devices` devices, all at
    // once, spread over the servers' URLs in turn.
    void burst(const std::vector<std::string>& urls, int devices, int perDevice, Tally& tally, int firstDevice = 0) {
        std::vector<std::thread> threads;
        for (int request = 0; request < devices * perDevice; ++request) {
            // The remainder deals the devices out in turn: with 10 devices, requests 3, 13, 23, 33
            // and 43 are all device 3's.
            const std::string device = test::deviceNumber(firstDevice + request % devices);
            const std::string url = urls[request % urls.size()];
            // The device and the URL are copied because they end with this turn of the loop. The
            // tally may be a reference, since burst() joins the threads before it returns.
            threads.emplace_back([this, &tally, device, url] {
                try {
                    tally.add(device, post(url, body(device)));
                } catch (const std::exception&) {
                    // An exception leaving a thread would end the whole test program, so a failed
                    // request is counted here instead.
                    std::lock_guard guard(tally.mutex);
                    ++tally.other;
                }
            });
        }
        for (auto& thread : threads) thread.join();
    }
};

TEST_F(ServerLimits, TheDailyCountIsExactUnderFiftyConcurrentRequests) {
    // The 4 slots and 64 queue places hold all 50 requests, so none is turned away as busy and the
    // daily count alone decides.
    test::ServerProcess server({"--daily", "3", "--rate", "0", "--in-flight", "4", "--queue", "64", "--io-threads", "2"},
                               environment(key), home.path());
    Tally tally;
    burst({server.url()}, 10, 5, tally);
    // Ten devices with 5 requests each and 3 allowed make 10 * 3 = 30 readings and 10 * 2 = 20
    // refusals.
    EXPECT_EQ(tally.readingCount(), 30);
    for (auto& [device, count] : tally.readings) EXPECT_EQ(count, 3) << device;
    EXPECT_EQ(tally.messages[Server::Messages::daily(3)], 20);
    EXPECT_EQ(tally.other, 0);
}

TEST_F(ServerLimits, TwoInstancesOnOneRedisShareTheCountAndKeepAnsweringWhenItDies) {
    // Each reading takes a moment, so that Redis dies with requests in hand.
    answerVision([](const test::Received&) {
        return Reply::json(test::completion(test::chatReading)).after(std::chrono::milliseconds(50));
    });
    // Redis starts before the servers because its address is one of their arguments.
    test::RedisProcess redis(home.path());
    const std::vector<std::string> arguments = {"--daily", "3", "--rate", "0", "--in-flight", "4", "--queue", "64",
                                                "--redis", redis.url()};
    test::ServerProcess first(arguments, environment(key), home.path(), "first");
    test::ServerProcess second(arguments, environment(key), home.path(), "second");
    {
        Tally tally;
        burst({first.url(), second.url()}, 10, 5, tally);
        EXPECT_EQ(tally.readingCount(), 30);
        for (auto& [device, count] : tally.readings) EXPECT_EQ(count, 3) << device;
        EXPECT_EQ(tally.messages[Server::Messages::daily(3)], 20);
        EXPECT_EQ(tally.other, 0);
    }

    // Redis goes away while a burst of fresh devices is under way: every
    // request still gets its reading.
    Tally tally;
    // Devices 100 to 119 have no count yet, and their 2 requests stay under the limit of 3. So all
    // 40 must be read, whether or not the counts made before Redis stopped survive.
    std::thread load([&] { burst({first.url(), second.url()}, 20, 2, tally, 100); });
    // The model's count runs on from the first burst. With one call for each of its 30 readings,
    // 35 is reached when five of this burst's calls have arrived.
    vision->waitForCount(35, std::chrono::seconds(60));
    redis.stop();
    load.join();
    EXPECT_EQ(tally.readingCount(), 40);
    EXPECT_EQ(tally.other, 0);
    Tally after;
    burst({first.url(), second.url()}, 4, 2, after, 200);
    EXPECT_EQ(after.readingCount(), 8);

    Http::Request ready;
    ready.url = first.url("/readyz");
    ready.method = "GET";
    const Http::Response readiness = Http::send(ready);
    // The server reports itself as not ready while it goes on answering readings, as the burst
    // just before showed.
    EXPECT_EQ(readiness.status, 503);
    EXPECT_EQ(json::parse(readiness.body).at("counters"), "redis unreachable");
    ready.url = first.url("/metrics");
    const std::string metrics = Http::send(ready).body + "\n";
    // The line must not say 0. The check after it makes sure that the name is there at all, since
    // a missing name would pass this one too.
    EXPECT_EQ(metrics.find("zelko_counter_store_failures_total 0\n"), std::string::npos) << metrics;
    EXPECT_NE(metrics.find("zelko_counter_store_failures_total "), std::string::npos);
    EXPECT_NE(first.process().errors().find("redis at " + redis.url() + " failed"), std::string::npos);
}

TEST_F(ServerLimits, TheRateIsCountedPerClientAddress) {
    test::ServerProcess server({"--rate", "3", "--daily", "0", "--trust-proxy", "127.0.0.1"}, environment(key), home.path());
    const auto messageFor = [&](const std::string& forwarded) {
        const auto response = post(server.url(), body(test::deviceNumber(1)), {{"X-Forwarded-For", forwarded}});
        const json answer = json::parse(response.body);
        return answer.value("ok", false) ? std::string("read") : answer.at("message").get<std::string>();
    };
    for (int request = 0; request < 3; ++request) EXPECT_EQ(messageFor("203.0.113.5"), "read");
    EXPECT_EQ(messageFor("203.0.113.5"), Server::Messages::rate);
    // Words a client writes to the left of the proxy's own entry change nothing.
    EXPECT_EQ(messageFor("198.51.100.1, 203.0.113.5"), Server::Messages::rate);
    EXPECT_EQ(messageFor("203.0.113.6"), "read");
}

TEST_F(ServerLimits, PastTheSlotsAndTheQueueTheAnswerIsBusy) {
    std::mutex mutex;
    std::condition_variable released;
    bool open = false;
    // Holds the model's answer until the test opens the gate. The condition is checked before
    // waiting, so calls that come after the opening, such as the last request's, return at once.
    answerVision([&](const test::Received&) {
        std::unique_lock lock(mutex);
        released.wait(lock, [&] { return open; });
        return Reply::json(test::completion(test::chatReading));
    });
    test::ServerProcess server({"--in-flight", "1", "--queue", "0"}, environment(key), home.path());
    Tally tally;
    // This post blocks until the gate opens, so it needs its own thread; the second one runs on
    // the test's thread and must be answered while the gate is still shut.
    std::thread reading([&] { tally.add("a", post(server.url(), body(test::deviceNumber(1)))); });
    // The one slot is taken while the model holds its answer back.
    ASSERT_TRUE(vision->waitForCount(1, std::chrono::seconds(60)));
    tally.add("b", post(server.url(), body(test::deviceNumber(2))));
    {
        // The flag changes under the mutex the handler waits with; otherwise the wake-up could
        // fall between its check and its wait and be lost.
        std::lock_guard lock(mutex);
        open = true;
    }
    released.notify_all();
    reading.join();
    EXPECT_EQ(tally.readings, (std::map<std::string, int>{{"a", 1}}));
    EXPECT_EQ(tally.messages, (std::map<std::string, int>{{Server::Messages::busy, 1}}));
    // The slot is free again.
    tally.add("c", post(server.url(), body(test::deviceNumber(3))));
    EXPECT_EQ(tally.readings["c"], 1);
}

TEST_F(ServerLimits, ASigtermDuringABurstLeavesNoRequestUnanswered) {
    answerVision([](const test::Received&) {
        return Reply::json(test::completion(test::chatReading)).after(std::chrono::milliseconds(300));
    });
    // Twelve readings of 300 ms, two at a time, take about 1.8 s, which leaves time for the signal
    // to arrive while most are queued.
    test::ServerProcess server({"--in-flight", "2", "--queue", "32", "--rate", "0"}, environment(key), home.path());
    Tally tally;
    std::thread load([&] { burst({server.url()}, 12, 1, tally); });
    // Stop once all twelve connections are open (the thirteenth is this
    // question), while most readings are still to come.
    Http::Request metrics;
    metrics.url = server.url("/metrics");
    metrics.method = "GET";
    for (int tries = 0; tries < 6000; ++tries) {
        // The newline after 13 keeps a longer number such as 130 from matching. The loop gives up
        // after 6000 tries, at least 30 s of sleep.
        if (Http::send(metrics).body.find("zelko_open_connections 13\n") != std::string::npos) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // This sends the signal and does not wait, so the burst's answers are gathered before the exit
    // is checked. All twelve must be readings, the queued ones too.
    EXPECT_EQ(::kill(server.process().pid(), SIGTERM), 0);
    load.join();
    EXPECT_EQ(server.process().waitForExit(60), 0);
    EXPECT_EQ(tally.readingCount(), 12);
    EXPECT_EQ(tally.other, 0);
}

}  // namespace
}  // namespace zelko
