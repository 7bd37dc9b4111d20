#pragma once
// A staggered race: several attempts at the same thing, each started after its
// own delay, the first useful answer wins. The translator races its requests
// this way, and so does any reader that wants a second chance without waiting
// for the first to give up.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <mutex>
#include <optional>
#include <stop_token>
#include <type_traits>
#include <utility>
#include <vector>

#include "Pipeline/Cancelled.h"
#include "Pipeline/Workers.h"

namespace zelko {

// Starts every attempt at once, each on a thread of its own from the kept
// workers. Each waits out its delay (a stop request ends the wait, and the
// attempt is then never made) and calls attempt(stop, index), index being
// the delay's position, which returns an std::optional and reports its own
// failures.
// The first attempt to return a value wins: the others are told to stop, and
// race() returns only after every attempt has ended, so nothing an attempt
// does happens after the call. Returns nullopt when no attempt gave a value.
// Throws Cancelled when `stop` is requested before any attempt won; an
// exception that escapes an attempt stops the others and is thrown again.
template <typename Attempt>
auto race(const std::vector<std::chrono::milliseconds>& delays, Attempt attempt, std::stop_token stop = {})
    -> std::invoke_result_t<Attempt&, std::stop_token, std::size_t> {
    using Result = std::invoke_result_t<Attempt&, std::stop_token, std::size_t>;

    struct Shared {
        std::mutex mutex;
        std::condition_variable_any changed;
        Result winner;
        std::exception_ptr error;
        std::size_t ended = 0;
    } shared;

    const auto run = [&](std::stop_token own, std::chrono::milliseconds delay, std::size_t index) {
        Result result;
        std::exception_ptr error;
        if (delay.count() > 0) {
            std::mutex sleeping;
            std::condition_variable_any alarm;
            std::unique_lock lock(sleeping);
            alarm.wait_for(lock, own, delay, [] { return false; });
        }
        if (!own.stop_requested()) {
            try {
                result = attempt(own, index);
            } catch (...) {
                error = std::current_exception();
            }
        }
        const std::lock_guard lock(shared.mutex);
        if (result && !shared.winner && !shared.error) shared.winner = std::move(result);
        if (error && !shared.winner && !shared.error) shared.error = error;
        ++shared.ended;
        shared.changed.notify_all();
    };

    {
        std::vector<std::stop_source> sources;
        sources.reserve(delays.size());
        // Leaving this block, by return or by exception, stops every attempt
        // started and waits for it to end: they use this frame.
        struct Ending {
            Shared& shared;
            std::vector<std::stop_source>& sources;
            ~Ending() {
                for (auto& source : sources) source.request_stop();
                std::unique_lock lock(shared.mutex);
                shared.changed.wait(lock, [&] { return shared.ended == sources.size(); });
            }
        } ending{shared, sources};
        for (std::size_t index = 0; index < delays.size(); ++index) {
            std::stop_source source;
            Workers::run([&run, token = source.get_token(), delay = delays[index], index] { run(token, delay, index); });
            sources.push_back(std::move(source));
        }

        std::unique_lock lock(shared.mutex);
        shared.changed.wait(lock, stop, [&] { return shared.winner || shared.error || shared.ended == sources.size(); });
    }

    if (shared.winner) return std::move(shared.winner);
    if (shared.error) std::rethrow_exception(shared.error);
    if (stop.stop_requested()) throw Cancelled();
    return Result{};
}

}  // namespace zelko
