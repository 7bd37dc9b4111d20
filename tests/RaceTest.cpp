// The staggered race on its own, with short delays: who wins, what happens to
// the others, and how a stop from the caller ends it.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <chrono>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "base/Race.h"
#include "base/Workers.h"

namespace zelko {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Waits until `duration` passes or `stop` is requested; true if it was.
bool stoppedDuring(std::stop_token stop, std::chrono::milliseconds duration) {
    std::mutex mutex;
    std::condition_variable_any alarm;
    std::unique_lock lock(mutex);
    alarm.wait_for(lock, stop, duration, [] { return false; });
    return stop.stop_requested();
}

// Records, per attempt, when it started and whether it was stopped.
struct Journal {
    std::mutex mutex;
    std::vector<std::chrono::milliseconds> started;
    std::atomic<int> stopped{0};
    std::atomic<int> ended{0};
    Clock::time_point origin = Clock::now();

    size_t count() {
        const std::lock_guard lock(mutex);
        return started.size();
    }

    size_t begin() {
        const std::lock_guard lock(mutex);
        started.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - origin));
        return started.size() - 1;
    }
};

TEST(Race, FirstValueWinsAndTheOthersEndBeforeItReturns) {
    Journal journal;
    const auto result = race({0ms, 50ms, 2000ms}, [&](std::stop_token stop, std::size_t) -> std::optional<std::string> {
        const size_t order = journal.begin();
        // The first attempt is slow, the second answers at once.
        const bool stopped = stoppedDuring(stop, order == 0 ? 5000ms : 10ms);
        if (stopped) ++journal.stopped;
        ++journal.ended;
        if (stopped) return std::nullopt;
        return "attempt " + std::to_string(order);
    });

    EXPECT_EQ(result, "attempt 1");
    // The third never began: it was stopped in its delay.
    EXPECT_EQ(journal.started.size(), 2u);
    EXPECT_EQ(journal.stopped, 1);
    EXPECT_EQ(journal.ended, 2);
}

TEST(Race, DelaysCountFromTheStartNotFromEarlierFailures) {
    Journal journal;
    std::vector<std::chrono::milliseconds> startedByIndex(3);
    const auto result = race({0ms, 80ms, 160ms}, [&](std::stop_token, std::size_t index) -> std::optional<int> {
        startedByIndex.at(index) = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - journal.origin);
        journal.begin();
        return std::nullopt;
    });

    EXPECT_FALSE(result.has_value());
    ASSERT_EQ(journal.started.size(), 3u);
    // Each attempt is told which delay it waited out.
    EXPECT_GE(startedByIndex[1], 80ms);
    EXPECT_GE(startedByIndex[2], 160ms);
}

TEST(Race, CallersStopCancelsEveryAttemptAndThrows) {
    Journal journal;
    std::stop_source caller;
    // Stops once both early attempts are running.
    std::jthread stopper([&](std::stop_token own) {
        while (journal.count() < 2 && !own.stop_requested()) std::this_thread::sleep_for(5ms);
        caller.request_stop();
    });
    const auto started = Clock::now();

    EXPECT_THROW(race({0ms, 10ms, 5000ms},
                      [&](std::stop_token stop, std::size_t) -> std::optional<int> {
                          journal.begin();
                          if (stoppedDuring(stop, 5000ms)) ++journal.stopped;
                          return std::nullopt;
                      },
                      caller.get_token()),
                 Cancelled);

    EXPECT_LT(Clock::now() - started, 2s);
    EXPECT_EQ(journal.started.size(), 2u);
    EXPECT_EQ(journal.stopped, 2);
}

TEST(Race, AnEscapingExceptionStopsTheOthersAndIsThrownAgain) {
    Journal journal;
    EXPECT_THROW(race({0ms, 20ms},
                      [&](std::stop_token stop, std::size_t) -> std::optional<int> {
                          if (journal.begin() == 1) throw std::logic_error("broken attempt");
                          if (stoppedDuring(stop, 5000ms)) ++journal.stopped;
                          return std::nullopt;
                      }),
                 std::logic_error);
    EXPECT_EQ(journal.stopped, 1);
}

// Tasks that block never hold up one another, however many there are, and
// races one after another keep working on the kept threads.
TEST(Workers, EveryTaskRunsAtOnceEvenWhenOthersBlock) {
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        constexpr int tasks = 12;
        std::mutex mutex;
        std::condition_variable changed;
        int started = 0;
        int finished = 0;
        for (int index = 0; index < tasks; ++index) {
            Workers::run([&] {
                std::unique_lock lock(mutex);
                ++started;
                changed.notify_all();
                // Each waits for all the others to have begun.
                changed.wait(lock, [&] { return started == tasks; });
                ++finished;
                changed.notify_all();
            });
        }
        std::unique_lock lock(mutex);
        // Only a bound against hanging for ever: they all end together.
        EXPECT_TRUE(changed.wait_for(lock, std::chrono::minutes(1), [&] { return finished == tasks; }))
            << started << " of " << tasks << " tasks began";
        changed.wait(lock, [&] { return finished == tasks; });
    }
}

// Tasks set for later run in the order of their moments, none before it,
// and a task taken back in time never runs.
TEST(Workers, LaterTasksRunAtTheirMomentsUnlessTakenBack) {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::pair<int, std::chrono::milliseconds>> ran;
    const auto origin = Clock::now();
    const auto task = [&](int name) {
        return [&, name] {
            const std::lock_guard lock(mutex);
            ran.emplace_back(name, std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - origin));
            changed.notify_all();
        };
    };
    const Workers::Ticket last = Workers::later(300ms, task(300));
    Workers::later(100ms, task(100));
    const Workers::Ticket takenBack = Workers::later(200ms, task(200));
    Workers::cancel(takenBack);

    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::minutes(1), [&] { return ran.size() == 2; }));
    EXPECT_EQ(ran[0].first, 100);
    EXPECT_GE(ran[0].second, 100ms);
    EXPECT_EQ(ran[1].first, 300);
    EXPECT_GE(ran[1].second, 300ms);
    lock.unlock();
    // Taking back a task that has run changes nothing.
    Workers::cancel(last);
    std::this_thread::sleep_for(150ms);
    lock.lock();
    EXPECT_EQ(ran.size(), 2u);
}

}  // namespace
}  // namespace zelko
