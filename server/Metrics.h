#pragma once
// The server's figures in the Prometheus text format: requests by outcome,
// readings by kind and reader, how long requests and readings took, refusals by limit, readings in
// flight and the counter store's failures. Every update is safe from any
// thread.
#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "Reader.h"

namespace zelko::Server {

enum class Outcome {
    read,        // a reading went back
    failed,      // every reader failed
    daily,       // the device's daily count was used up
    rate,        // the address sent too many requests this minute
    busy,        // no reading slot and the queue was full
    badRequest,  // the body was not the request
    tooLarge,    // the body was over the limit
    tooSlow,     // headers or body did not arrive in time
    notFound,    // another path
    stopping,    // cut off by the end of the drain time
    operations,  // /healthz, /readyz, /metrics
};
inline constexpr std::size_t outcomeCount = 11;
const char* outcomeName(Outcome outcome);

class Histogram {
public:
    explicit Histogram(std::vector<double> bounds);
    void observe(double seconds);
    // The lines of one histogram named `name` with its help text.
    std::string render(const std::string& name, const std::string& help) const;

private:
    std::vector<double> bounds_;
    mutable std::mutex mutex_;
    std::vector<std::uint64_t> counts_;  // one per bound, plus +Inf
    double sum_ = 0;
    std::uint64_t total_ = 0;
};

class Metrics {
public:
    Metrics();
    void request(Outcome outcome, double seconds);
    void reading(double seconds);
    // A reading that went back, by its kind and the reader that made it.
    void readingMade(bool chat, Reader::Source source);
    std::uint64_t readings(bool chat, Reader::Source source) const;
    // One call to the counter store (in the process or in Redis).
    void counting(double seconds) { counting_.observe(seconds); }
    void storeFailure() { storeFailures_.fetch_add(1, std::memory_order_relaxed); }
    void readingStarted() { inFlight_.fetch_add(1, std::memory_order_relaxed); }
    void readingEnded() { inFlight_.fetch_sub(1, std::memory_order_relaxed); }
    void connectionOpened() { connections_.fetch_add(1, std::memory_order_relaxed); }
    void connectionClosed() { connections_.fetch_sub(1, std::memory_order_relaxed); }
    std::uint64_t count(Outcome outcome) const;

    std::string render() const;

private:
    std::array<std::atomic<std::uint64_t>, outcomeCount> outcomes_{};
    // Text readings first, then chats; one per reader in each.
    std::array<std::atomic<std::uint64_t>, 2 * Reader::sourceCount> readings_{};
    std::atomic<std::uint64_t> storeFailures_{0};
    std::atomic<std::int64_t> inFlight_{0};
    std::atomic<std::int64_t> connections_{0};
    Histogram latency_;
    Histogram upstream_;
    Histogram counting_;
};

}  // namespace zelko::Server
