// The OCR engine's own entry points for OpenMP regions (src/engine/OneThread.cpp),
// under code the compiler builds for OpenMP as it builds Tesseract's. Run
// twice by CTest: held to one thread, as the engine's environment has it,
// every region runs in the calling thread without a team; under a limit the
// user chose, libgomp runs them with its threads as before. Either way every
// section and every step of a loop runs exactly once.
#include <omp.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace {

bool heldToOneThread() {
    const char* limit = std::getenv("OMP_THREAD_LIMIT");
    return limit && std::strcmp(limit, "1") == 0;
}

// What a region saw from inside: its sections or steps, the threads that ran
// them and whether a team was made.
struct Seen {
    std::mutex lock;
    std::vector<int> done;
    std::vector<std::thread::id> threads;
    int teamSize = 0;
    bool inTeam = false;

    void note(int what) {
        const std::lock_guard<std::mutex> hold(lock);
        done.push_back(what);
        threads.push_back(std::this_thread::get_id());
        teamSize = omp_get_num_threads();
        inTeam = inTeam || omp_get_level() > 0;
    }
    // Read under the lock too: the threads of a team end at libgomp's
    // barrier, which a thread sanitizer does not see.
    std::vector<int> sorted() {
        const std::lock_guard<std::mutex> hold(lock);
        std::vector<int> result = done;
        std::sort(result.begin(), result.end());
        return result;
    }
    std::vector<int> inOrder() {
        const std::lock_guard<std::mutex> hold(lock);
        return done;
    }
};

// 1, 2, ..., count.
std::vector<int> upTo(int count) {
    std::vector<int> numbers;
    for (int number = 1; number <= count; ++number) numbers.push_back(number);
    return numbers;
}

void expectHowItRan(Seen& seen) {
    const std::thread::id caller = std::this_thread::get_id();
    const std::lock_guard<std::mutex> hold(seen.lock);
    if (heldToOneThread()) {
        // No team means no barrier at its end, and no system call to wake it.
        EXPECT_FALSE(seen.inTeam);
        EXPECT_EQ(seen.teamSize, 1);
        for (const std::thread::id thread : seen.threads) EXPECT_EQ(thread, caller);
    } else {
        EXPECT_TRUE(seen.inTeam);
        EXPECT_EQ(seen.teamSize, 4);
    }
}

TEST(EngineOneThread, EverySectionRunsOnce) {
    Seen seen;
#pragma omp parallel sections num_threads(4)
    {
#pragma omp section
        seen.note(1);
#pragma omp section
        seen.note(2);
#pragma omp section
        seen.note(3);
#pragma omp section
        seen.note(4);
#pragma omp section
        seen.note(5);
    }
    EXPECT_EQ(seen.sorted(), upTo(5));
    if (heldToOneThread()) {
        EXPECT_EQ(seen.inOrder(), upTo(5)) << "in the order written";
    }
    expectHowItRan(seen);
}

TEST(EngineOneThread, EveryStepOfALoopRunsOnce) {
    Seen seen;
#pragma omp parallel for num_threads(4)
    for (int step = 1; step <= 1000; ++step) seen.note(step);
    EXPECT_EQ(seen.sorted(), upTo(1000));
    expectHowItRan(seen);
}

// A section that opens sections of its own, as a network layer inside a
// layer does: the inner ones run once each, and the outer region still runs
// the sections after it.
TEST(EngineOneThread, SectionsInsideASectionKeepTheirOwnCount) {
    Seen outer, inner;
#pragma omp parallel sections num_threads(4)
    {
#pragma omp section
        {
#pragma omp parallel sections num_threads(4)
            {
#pragma omp section
                inner.note(1);
#pragma omp section
                inner.note(2);
#pragma omp section
                inner.note(3);
            }
            outer.note(1);
        }
#pragma omp section
        outer.note(2);
#pragma omp section
        outer.note(3);
    }
    EXPECT_EQ(outer.sorted(), upTo(3));
    EXPECT_EQ(inner.sorted(), upTo(3));
    expectHowItRan(outer);
}

// The loop inside a section, as an LSTM layer runs its gates inside the
// network's sections.
TEST(EngineOneThread, ALoopInsideASectionRunsWhole) {
    Seen outer, steps;
#pragma omp parallel sections num_threads(4)
    {
#pragma omp section
        {
#pragma omp parallel for num_threads(4)
            for (int step = 1; step <= 100; ++step) steps.note(step);
            outer.note(1);
        }
#pragma omp section
        outer.note(2);
    }
    EXPECT_EQ(steps.sorted(), upTo(100));
    EXPECT_EQ(outer.sorted(), upTo(2));
}

}  // namespace
