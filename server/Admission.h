#pragma once
// Who gets a reading, decided without a socket: the reading slots and the
// queue behind them, the per-address rate for the minute, and the device's
// count for the day, which a snap that was not read gets back. The session
// asks; these rules answer from the counters, the limits and the request's
// facts alone, so that tests hold them to their word with a fake store.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

#include "Counters.h"
#include "Metrics.h"

namespace zelko::Server {

class Admission {
public:
    // The limits the rules apply; 0 turns the rate or the day's count off.
    struct Bounds {
        std::size_t inFlight = 0;
        std::size_t queue = 0;
        long rate = 0;
        long daily = 0;
    };

    // Every call to the counters is timed into `metrics`, and a store that
    // could not be asked is counted there as a failure.
    Admission(Bounds bounds, Counters& counters, Metrics& metrics);

    // A reading slot, or a place in the queue behind the slots; false when
    // both are full. Each true is followed by one leave().
    bool enter();
    void leave();
    // How many requests hold a slot or a place in the queue.
    std::size_t inside() const { return inside_.load(); }

    // Whether the rate is checked at all.
    bool rateLimited() const { return bounds_.rate > 0; }
    // Whether asking the counters may wait for another machine: such calls
    // belong off the threads that serve connections.
    bool countsWait() const { return counters_.waits(); }
    // One more request from `client` in the minute of `now`; false once the
    // minute's rate is used up.
    bool withinRate(const std::string& client, std::chrono::system_clock::time_point now);

    // Runs `read` as one of the device's snaps for the UTC day of `now`.
    // When the day's count is used up, `read` is not called and the answer
    // is Outcome::daily. Otherwise the answer is `read`'s outcome, and when
    // that is not a reading the snap is given back to the day: the person
    // pays only for translations they got. A read that throws gives its snap
    // back too before the exception goes on.
    Outcome withinDay(const std::string& device, std::chrono::system_clock::time_point now,
                      const std::function<Outcome()>& read);

private:
    Counters::Take take(const std::string& key, long limit, std::chrono::seconds lifetime);

    Bounds bounds_;
    Counters& counters_;
    Metrics& metrics_;
    std::atomic<std::size_t> inside_{0};
};

}  // namespace zelko::Server
