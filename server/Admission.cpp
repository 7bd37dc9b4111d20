// The admission rules: slots and queue, the minute's rate and the day's
// count with its give-back. See Admission.h for why they stand apart from
// the connection.
#include "Admission.h"

#include "Limits.h"

namespace zelko::Server {

using Clock = std::chrono::steady_clock;

Admission::Admission(Bounds bounds, Counters& counters, Metrics& metrics)
    : bounds_(bounds), counters_(counters), metrics_(metrics) {}

bool Admission::enter() {
    std::size_t now = inside_.load();
    while (now < bounds_.inFlight + bounds_.queue)
        if (inside_.compare_exchange_weak(now, now + 1)) return true;
    return false;
}

void Admission::leave() { inside_.fetch_sub(1); }

Counters::Take Admission::take(const std::string& key, long limit, std::chrono::seconds lifetime) {
    if (limit <= 0) return {true, true};
    const auto start = Clock::now();
    const Counters::Take result = counters_.take(key, limit, lifetime);
    metrics_.counting(std::chrono::duration<double>(Clock::now() - start).count());
    if (!result.counted) metrics_.storeFailure();
    return result;
}

bool Admission::withinRate(const std::string& client, std::chrono::system_clock::time_point now) {
    return take(Limits::rateKey(client, now), bounds_.rate, Limits::rateLifetime).allowed;
}

Outcome Admission::withinDay(const std::string& device, std::chrono::system_clock::time_point now,
                             const std::function<Outcome()>& read) {
    const std::string key = Limits::dailyKey(device, now);
    const Counters::Take day = take(key, bounds_.daily, Limits::dailyLifetime);
    if (!day.allowed) return Outcome::daily;
    // Only a count that was taken can be given back: with the limit off, or
    // with a store that could not be asked, nothing was added.
    const bool taken = bounds_.daily > 0 && day.counted;
    Outcome outcome;
    try {
        outcome = read();
    } catch (...) {
        if (taken) counters_.giveBack(key);
        throw;
    }
    // A snap that was not read is not one of the day's.
    if (outcome != Outcome::read && taken) counters_.giveBack(key);
    return outcome;
}

}  // namespace zelko::Server
