#pragma once
// A staggered race: several attempts at the same thing, each started after its
// own delay, the first useful answer wins. The translator races its requests
// this way, and so does any reader that wants a second chance without waiting
// for the first to give up.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/Cancelled.h"
#include "base/Workers.h"

namespace zelko {

// Calls attempt(stop, index) for each delay once it has passed, index being
// the delay's position. An attempt returns an std::optional and reports its
// own failures. The first attempt without a delay runs on the calling
// thread, the others on kept worker threads; an attempt whose delay has not
// passed when the race is decided is never made.
// The first attempt to return a value wins: the others are told to stop, and
// race() returns only after every attempt has ended, so nothing an attempt
// does happens after the call. Returns nullopt when no attempt gave a value.
// Throws Cancelled when `stop` is requested before any attempt won; an
// exception that escapes an attempt stops the others and is thrown again.
template <typename Attempt>
auto race(const std::vector<std::chrono::milliseconds>& delays, Attempt attempt, std::stop_token stop = {})
    -> std::invoke_result_t<Attempt&, std::stop_token, std::size_t> {
    using Result = std::invoke_result_t<Attempt&, std::stop_token, std::size_t>;

    // Shared with the tasks set for later, which may come due after the race
    // is over: they then find it over and touch nothing else.
    struct Shared {
        std::mutex mutex;
        std::condition_variable changed;
        Result winner;
        std::exception_ptr error;
        std::size_t begun = 0;
        std::size_t ended = 0;
        // Once set, no attempt begins.
        bool over = false;
        std::vector<std::stop_source> sources;

        // Whether an attempt may begin; it is counted if so.
        bool begin() {
            const std::lock_guard lock(mutex);
            if (over) return false;
            ++begun;
            return true;
        }
        // Decides the race: no attempt begins after this, and those running
        // are told to stop. The stop requests are made outside the lock,
        // since they run whatever the attempts registered on their tokens.
        void callOff() {
            {
                const std::lock_guard lock(mutex);
                over = true;
                changed.notify_all();
            }
            for (auto& source : sources) source.request_stop();
        }
    };
    const auto shared = std::make_shared<Shared>();
    Shared& state = *shared;
    state.sources.resize(delays.size());

    const auto run = [&state, &attempt](std::size_t index) {
        Result result;
        std::exception_ptr error;
        try {
            result = attempt(state.sources[index].get_token(), index);
        } catch (...) {
            error = std::current_exception();
        }
        bool decided = false;
        {
            const std::lock_guard lock(state.mutex);
            if (result && !state.winner && !state.error) {
                state.winner = std::move(result);
                decided = true;
            }
            if (error && !state.winner && !state.error) {
                state.error = error;
                decided = true;
            }
        }
        if (decided) state.callOff();
        const std::lock_guard lock(state.mutex);
        ++state.ended;
        state.changed.notify_all();
    };

    // An attempt counted as begun that no thread could be had for is
    // uncounted again, so that the race does not wait for it.
    const auto handOver = [&state](std::function<void()> task) {
        try {
            Workers::run(std::move(task));
        } catch (...) {
            const std::lock_guard lock(state.mutex);
            --state.begun;
            throw;
        }
    };

    {
        const std::stop_callback calledOff(stop, [&state] { state.callOff(); });
        std::vector<Workers::Ticket> tickets;
        // Leaving this block, by return or by exception, stops every attempt
        // begun and waits for it to end: they use this frame.
        struct Ending {
            Shared& state;
            std::vector<Workers::Ticket>& tickets;
            ~Ending() {
                state.callOff();
                for (const Workers::Ticket ticket : tickets) Workers::cancel(ticket);
                std::unique_lock lock(state.mutex);
                state.changed.wait(lock, [&] { return state.ended == state.begun; });
            }
        } ending{state, tickets};

        std::optional<std::size_t> here;
        for (std::size_t index = 0; index < delays.size(); ++index) {
            if (delays[index].count() <= 0 && !here) {
                here = index;
            } else if (delays[index].count() <= 0) {
                if (state.begin()) handOver([&run, index] { run(index); });
            } else {
                // Only `shared` may be touched before the race is known to
                // be still on: the frame may be gone.
                tickets.push_back(Workers::later(delays[index], [shared, &run, index] {
                    if (shared->begin()) run(index);
                }));
            }
        }
        if (here && state.begin()) run(*here);

        std::unique_lock lock(state.mutex);
        state.changed.wait(lock, [&] {
            return state.winner || state.error || state.over || state.ended == delays.size();
        });
    }

    if (shared->winner) return std::move(shared->winner);
    if (shared->error) std::rethrow_exception(shared->error);
    if (stop.stop_requested()) throw Cancelled();
    return Result{};
}

}  // namespace zelko
