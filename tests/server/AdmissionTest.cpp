// Who gets a reading, without a socket: the slots and their queue, the
// minute's rate per address, and the day's count per device, which a snap
// that was not read gets back.
#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

#include "Admission.h"
#include "Counters.h"
#include "Limits.h"
#include "Metrics.h"

namespace zelko {
namespace {

using namespace Server;
using namespace std::chrono;

const std::string device = "0b9d4c1e-77aa-4f0e-9c3b-2f6d7e8a9b10";
// 2026-12-16T23:59:30Z, half a minute before a new day and a new minute.
const system_clock::time_point late{seconds(1797465570)};

// Counts in the process, with every call written down; `down` makes it a
// store that cannot be asked, which lets requests through uncounted.
class WatchedCounters : public Counters {
public:
    Take take(const std::string& key, long limit, seconds lifetime) override {
        taken.push_back(key);
        if (down) return {true, false};
        return local.take(key, limit, lifetime);
    }
    void giveBack(const std::string& key) override {
        givenBack.push_back(key);
        local.giveBack(key);
    }
    bool reachable() override { return !down; }
    bool waits() const override { return false; }

    LocalCounters local;
    bool down = false;
    std::vector<std::string> taken;
    std::vector<std::string> givenBack;
};

Admission::Bounds bounds(long rate, long daily) { return {4, 16, rate, daily}; }

TEST(Admission, TheSlotsAndTheQueueAdmitTheirSumAndALeaveMakesRoomForOneMore) {
    struct Case {
        std::size_t inFlight;
        std::size_t queue;
    };
    for (const Case& row : std::vector<Case>{{1, 0}, {1, 2}, {4, 16}, {3, 0}}) {
        SCOPED_TRACE(std::to_string(row.inFlight) + " slots, " + std::to_string(row.queue) + " in the queue");
        WatchedCounters counters;
        Metrics metrics;
        Admission admission({row.inFlight, row.queue, 0, 0}, counters, metrics);
        for (std::size_t index = 0; index < row.inFlight + row.queue; ++index) EXPECT_TRUE(admission.enter());
        EXPECT_FALSE(admission.enter());
        EXPECT_EQ(admission.inside(), row.inFlight + row.queue);
        admission.leave();
        EXPECT_TRUE(admission.enter());
        EXPECT_FALSE(admission.enter());
    }
}

TEST(Admission, TheRateIsCountedPerAddressAndPerMinuteAndOffAtZero) {
    WatchedCounters counters;
    Metrics metrics;
    Admission admission(bounds(2, 0), counters, metrics);
    EXPECT_TRUE(admission.rateLimited());
    EXPECT_TRUE(admission.withinRate("203.0.113.5", late));
    EXPECT_TRUE(admission.withinRate("203.0.113.5", late));
    EXPECT_FALSE(admission.withinRate("203.0.113.5", late));
    EXPECT_TRUE(admission.withinRate("203.0.113.6", late));
    EXPECT_TRUE(admission.withinRate("203.0.113.5", late + seconds(30)));
    EXPECT_EQ(counters.taken.front(), Limits::rateKey("203.0.113.5", late));

    WatchedCounters uncounted;
    Admission unlimited(bounds(0, 0), uncounted, metrics);
    EXPECT_FALSE(unlimited.rateLimited());
    for (int index = 0; index < 5; ++index) EXPECT_TRUE(unlimited.withinRate("203.0.113.5", late));
    EXPECT_TRUE(uncounted.taken.empty());
}

TEST(Admission, ASnapThatWasNotReadIsGivenBackToTheDayAndAReadingIsNot) {
    struct Case {
        Outcome outcome;
        bool givenBack;
    };
    const std::vector<Case> cases = {
        {Outcome::read, false},
        {Outcome::failed, true},
        {Outcome::stopping, true},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(outcomeName(row.outcome));
        WatchedCounters counters;
        Metrics metrics;
        Admission admission(bounds(0, 1), counters, metrics);
        int reads = 0;
        const auto read = [&] {
            ++reads;
            return row.outcome;
        };
        EXPECT_EQ(admission.withinDay(device, late, read), row.outcome);
        EXPECT_EQ(counters.givenBack,
                  row.givenBack ? std::vector<std::string>{Limits::dailyKey(device, late)} : std::vector<std::string>{});
        // With a day of one snap, the next one is read only if the first
        // was given back.
        EXPECT_EQ(admission.withinDay(device, late, read), row.givenBack ? row.outcome : Outcome::daily);
        EXPECT_EQ(reads, row.givenBack ? 2 : 1);
    }
}

TEST(Admission, OnlyACountThatWasTakenIsGivenBack) {
    Metrics metrics;
    const auto failed = [] { return Outcome::failed; };

    // A store that could not be asked let the snap through uncounted.
    WatchedCounters down;
    down.down = true;
    Admission unasked(bounds(0, 1), down, metrics);
    EXPECT_EQ(unasked.withinDay(device, late, failed), Outcome::failed);
    EXPECT_EQ(down.taken.size(), 1u);
    EXPECT_TRUE(down.givenBack.empty());

    // With the day's limit off nothing is counted at all.
    WatchedCounters off;
    Admission unlimited(bounds(0, 0), off, metrics);
    EXPECT_EQ(unlimited.withinDay(device, late, failed), Outcome::failed);
    EXPECT_TRUE(off.taken.empty());
    EXPECT_TRUE(off.givenBack.empty());

    // A day used up is not read, and what was never taken is not given back.
    WatchedCounters full;
    Admission admission(bounds(0, 1), full, metrics);
    EXPECT_EQ(admission.withinDay(device, late, [] { return Outcome::read; }), Outcome::read);
    bool called = false;
    EXPECT_EQ(admission.withinDay(device, late, [&] {
        called = true;
        return Outcome::failed;
    }), Outcome::daily);
    EXPECT_FALSE(called);
    EXPECT_TRUE(full.givenBack.empty());
    // The next UTC day is a new count.
    EXPECT_EQ(admission.withinDay(device, late + seconds(30), [] { return Outcome::read; }), Outcome::read);
}

TEST(Admission, AReadThatThrowsGivesItsSnapBack) {
    WatchedCounters counters;
    Metrics metrics;
    Admission admission(bounds(0, 1), counters, metrics);
    EXPECT_THROW(admission.withinDay(device, late, []() -> Outcome { throw std::runtime_error("reader broke"); }),
                 std::runtime_error);
    EXPECT_EQ(counters.givenBack, std::vector<std::string>{Limits::dailyKey(device, late)});
    EXPECT_EQ(admission.withinDay(device, late, [] { return Outcome::read; }), Outcome::read);
}

TEST(Admission, AStoreThatCannotBeAskedIsCountedInTheFigures) {
    WatchedCounters counters;
    counters.down = true;
    Metrics metrics;
    Admission admission(bounds(1, 1), counters, metrics);
    EXPECT_TRUE(admission.withinRate("203.0.113.5", late));
    EXPECT_TRUE(admission.withinRate("203.0.113.5", late));
    EXPECT_NE(metrics.render().find("\nzelko_counter_store_failures_total 2\n"), std::string::npos);
}

}  // namespace
}  // namespace zelko
