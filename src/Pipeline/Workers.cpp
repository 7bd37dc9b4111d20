#include "Pipeline/Workers.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace zelko::Workers {

namespace {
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

}  // namespace zelko::Workers
