// What a thread freed goes back to the system when asked: the C
// library keeps freed memory in the thread's heap for later, and a pinned
// block after it keeps that heap from shrinking by itself.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "base/Memory.h"

namespace zelko {
namespace {

TEST(Memory, WhatAThreadFreedGoesBackToTheSystem) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers' own allocator holds freed blocks back on purpose; the C library's heap is not used";
#endif
    // Blocks below the size the C library would map (and unmap) on its own.
    constexpr std::size_t block = 64 * 1024;
    constexpr std::size_t count = 800;
    constexpr std::size_t mebibyte = 1024 * 1024;
    const std::size_t start = Memory::resident();
    ASSERT_GT(start, 0u);
    std::size_t kept = 0;
    std::size_t given = 0;
    // Measured while the thread still runs: a thread's end may give its
    // heap back by itself, and the reading's thread pool keeps its threads.
    std::thread([&] {
        std::vector<void*> blocks;
        for (std::size_t index = 0; index < count; ++index) {
            blocks.push_back(std::malloc(block));
            std::memset(blocks.back(), 1, block);
        }
        void* pin = std::malloc(64);
        for (void* freed : blocks) std::free(freed);
        kept = Memory::resident();
        Memory::giveBack();
        given = Memory::resident();
        std::free(pin);
    }).join();
    ASSERT_GT(kept, start + 24 * mebibyte) << "the freed memory went back without asking";
    EXPECT_LT(given, kept - 24 * mebibyte);
}

}  // namespace
}  // namespace zelko
