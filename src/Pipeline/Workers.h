#pragma once
// Threads kept for work that waits: the attempts of a race, a reading's
// time limit. Starting a thread for each costs more than the work itself
// when the server reads hundreds of snaps a second, so finished threads
// wait for the next task instead of ending.
#include <functional>

namespace zelko::Workers {

// Runs the task on a waiting thread, or on a new one when none is free: a
// task may block for as long as it likes without holding up another. A
// thread left without work for a minute ends. The task must not throw.
void run(std::function<void()> task);

}  // namespace zelko::Workers
