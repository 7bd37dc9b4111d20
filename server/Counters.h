#pragma once
// The counts behind the limits: a number per key that grows by one per
// request, up to a limit, and vanishes a while after it was started. One
// store lives in this process; the other in Redis, shared by every instance
// behind a load balancer, where each step is one atomic script.
#include <chrono>
#include <functional>
#include <vector>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace zelko::Server {

class Counters {
public:
    struct Take {
        // False when the count had reached the limit.
        bool allowed = true;
        // False when the store could not be asked: the request was let
        // through without being counted.
        bool counted = true;
    };

    virtual ~Counters() = default;
    // Adds one to the count under key unless it already holds `limit`; a new
    // count vanishes `lifetime` after its first request.
    virtual Take take(const std::string& key, long limit, std::chrono::seconds lifetime) = 0;
    // Takes back one that take() added, for a request that came to nothing.
    virtual void giveBack(const std::string& key) = 0;
    // Whether the store answers now.
    virtual bool reachable() = 0;
    // Whether a step may wait for another machine: such steps are kept off
    // the threads that serve connections.
    virtual bool waits() const = 0;
};

class LocalCounters : public Counters {
public:
    using Clock = std::chrono::steady_clock;
    Take take(const std::string& key, long limit, std::chrono::seconds lifetime) override;
    void giveBack(const std::string& key) override;
    bool reachable() override { return true; }
    bool waits() const override { return false; }

private:
    struct Count {
        long value = 0;
        Clock::time_point ends;
    };
    void sweep(Clock::time_point now);

    std::mutex mutex_;
    std::unordered_map<std::string, Count> counts_;
    std::size_t takesSinceSweep_ = 0;
};

// Counts in Redis. A store that does not answer lets requests through
// (fail open): each such request is reported to onFailure, and for a second
// after a failure the store is not asked at all, so that a dead Redis costs
// requests nothing but a log line.
class RedisCounters : public Counters {
public:
    struct Connection;
    // url: see parseRedisUrl. onFailure gets the failure's description; it
    // must be safe to call from any thread.
    RedisCounters(const std::string& url, std::function<void(const std::string&)> onFailure);
    ~RedisCounters() override;
    Take take(const std::string& key, long limit, std::chrono::seconds lifetime) override;
    void giveBack(const std::string& key) override;
    bool reachable() override;
    bool waits() const override { return true; }

private:
    std::unique_ptr<Connection> borrow();
    void giveBackConnection(std::unique_ptr<Connection> connection);
    void failed(const std::string& description);
    bool resting();

    struct Address;
    std::unique_ptr<Address> address_;
    std::function<void(const std::string&)> onFailure_;
    std::mutex mutex_;
    std::vector<std::unique_ptr<Connection>> idle_;
    std::chrono::steady_clock::time_point restUntil_{};
};

}  // namespace zelko::Server
