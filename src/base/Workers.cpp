#include "base/Workers.h"

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

namespace zelko::Workers {

namespace {
using Clock = std::chrono::steady_clock;

struct Pool {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> tasks;
    std::size_t waiting = 0;
};

// Never destroyed: threads still waiting when the process exits must not
// find their pool gone.
Pool& pool() {
    static Pool* shared = new Pool;
    return *shared;
}

void work(Pool& shared) {
    std::unique_lock lock(shared.mutex);
    for (;;) {
        ++shared.waiting;
        const bool given = shared.wake.wait_for(lock, std::chrono::minutes(1), [&] { return !shared.tasks.empty(); });
        --shared.waiting;
        if (!given) return;
        std::function<void()> task = std::move(shared.tasks.front());
        shared.tasks.pop_front();
        lock.unlock();
        task();
        // Whatever the task held goes before the thread waits again.
        task = nullptr;
        lock.lock();
    }
}

// The tasks set for later, by ticket: by moment, and two set for the same
// moment in the order they were set.
struct Alarms {
    std::mutex mutex;
    std::condition_variable changed;
    std::map<Ticket, std::function<void()>> due;
    std::uint64_t next = 1;
    bool watching = false;
    // The moment the watching thread sleeps until. A task set for later
    // than that needs no wake-up: the thread looks again when it wakes,
    // and a server's time limits are nearly all later than the one before.
    Clock::time_point sleepingUntil = Clock::time_point::max();
};

Alarms& alarms() {
    static Alarms* shared = new Alarms;
    return *shared;
}

// The one thread that hands tasks to the pool when their moment comes. It
// sleeps until the earliest moment, and is woken only when a task is set
// earlier than that.
void watch(Alarms& shared) {
    std::unique_lock lock(shared.mutex);
    for (;;) {
        if (shared.due.empty()) {
            shared.sleepingUntil = Clock::time_point::max();
            shared.changed.wait(lock);
            continue;
        }
        const auto first = shared.due.begin();
        if (first->first.moment > Clock::now()) {
            const Clock::time_point until = first->first.moment;
            shared.sleepingUntil = until;
            shared.changed.wait_until(lock, until);
            continue;
        }
        std::function<void()> task = std::move(first->second);
        shared.due.erase(first);
        lock.unlock();
        run(std::move(task));
        lock.lock();
    }
}
}  // namespace

void run(std::function<void()> task) {
    Pool& shared = pool();
    {
        // A waiting thread takes it, unless every one is already promised
        // to a task queued before.
        std::lock_guard lock(shared.mutex);
        if (shared.waiting > shared.tasks.size()) {
            shared.tasks.push_back(std::move(task));
            shared.wake.notify_one();
            return;
        }
    }
    // A thread that cannot be had throws here, with the task not queued.
    std::thread([&shared, first = std::move(task)]() mutable {
        first();
        first = nullptr;
        work(shared);
    }).detach();
}

Ticket later(Clock::duration delay, std::function<void()> task) {
    Alarms& shared = alarms();
    const Clock::time_point moment = Clock::now() + delay;
    std::lock_guard lock(shared.mutex);
    if (!shared.watching) {
        std::thread([&shared] { watch(shared); }).detach();
        shared.watching = true;
    }
    const Ticket ticket{moment, shared.next++};
    shared.due.emplace(ticket, std::move(task));
    if (moment < shared.sleepingUntil) {
        // Woken, the thread sets when it sleeps until; until then no other
        // task need wake it.
        shared.sleepingUntil = moment;
        shared.changed.notify_one();
    }
    return ticket;
}

void cancel(Ticket ticket) {
    Alarms& shared = alarms();
    std::function<void()> task;
    {
        std::lock_guard lock(shared.mutex);
        const auto entry = shared.due.find(ticket);
        if (entry == shared.due.end()) return;
        task = std::move(entry->second);
        shared.due.erase(entry);
    }
    // The task's captures are released outside the lock: they may be the
    // last hold on something whose end takes other locks.
}

}  // namespace zelko::Workers
