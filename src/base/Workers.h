#pragma once
// Threads kept for work that waits: the attempts of a race, a reading's
// time limit. Starting a thread for each costs more than the work itself
// when the server reads hundreds of snaps a second, so finished threads
// wait for the next task instead of ending. Tasks set for a later moment
// wait in one list watched by one thread, so a time limit that is never
// reached costs no thread at all.
#include <chrono>
#include <cstdint>
#include <functional>

namespace zelko::Workers {

// Runs the task on a waiting thread, or on a new one when none is free: a
// task may block for as long as it likes without holding up another. A
// thread left without work for a minute ends. The task must not throw.
void run(std::function<void()> task);

// Names a task set by later(), for cancel(): its moment, and its place
// among the tasks set for that moment.
struct Ticket {
    std::chrono::steady_clock::time_point moment;
    std::uint64_t number = 0;
    auto operator<=>(const Ticket&) const = default;
};

// Runs the task as run() does once `delay` has passed, unless cancel() takes
// it back first. The task must not throw.
Ticket later(std::chrono::steady_clock::duration delay, std::function<void()> task);

// Takes back a task set by later() that has not been handed to a thread yet;
// one that has is left to run.
void cancel(Ticket ticket);

}  // namespace zelko::Workers
