/*
 * Checks that RunOnThreads runs one function on the requested number of threads, the caller's own
 * among them. The workers share items through an atomic counter and record their thread ids. When
 * the caller's run throws, the exception comes out only after the other threads have finished.
 */
#include "logic/worker_threads.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

TEST(RunOnThreads, EveryItemOnceOnAsManyThreadsAsAsked)
{
    // Zero threads still runs the function once, on the calling thread, as the check of ran.size()
    // shows.
    for (const unsigned threads : {0u, 1u, 2u, 4u}) {
        constexpr int kItems = 5000;
        std::vector<std::atomic<int>> done(kItems);
        std::atomic<int> next{0};
        std::mutex lock;
        std::set<std::thread::id> ran;
        logic::RunOnThreads(threads, [&] {
            {
                const std::lock_guard<std::mutex> hold(lock);
                ran.insert(std::this_thread::get_id());
            }
            // Each thread claims the next index until the counter passes the end, so every item
            // should be counted exactly once however the threads split the work.
            for (int i = next++; i < kItems; i = next++)
                ++done[std::size_t(i)];
        });
        for (int i = 0; i < kItems; ++i)
            ASSERT_EQ(done[std::size_t(i)].load(), 1) << "item " << i << " on " << threads;
        EXPECT_EQ(ran.size(), std::size_t(std::max(1u, threads)));
        EXPECT_EQ(ran.count(std::this_thread::get_id()), 1u);
    }
}

TEST(RunOnThreads, WhatThisThreadThrowsComesAfterTheOthersFinished)
{
    std::atomic<int> finished{0};
    const std::thread::id caller = std::this_thread::get_id();
    EXPECT_THROW(logic::RunOnThreads(3,
                                     [&] {
                                         if (std::this_thread::get_id() == caller)
                                             throw std::runtime_error("failed");
                                         std::this_thread::sleep_for(std::chrono::milliseconds(50));
                                         ++finished;
                                     }),
                 std::runtime_error);
    // The other two threads sleep 50 ms before counting, so a count of 2 shows that the throw
    // waited for them.
    EXPECT_EQ(finished.load(), 2);
}

} // namespace
