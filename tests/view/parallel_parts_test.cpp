// Passes split into parts end whatever the helping tasks do: start at once, start only after the
// pass, never start, or cannot even be handed out.
#include <gtest/gtest.h>

#include <QThreadPool>

#include <atomic>
#include <chrono>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "parallel_parts.h"

namespace {

using Task = std::function<void()>;

// Helping tasks kept to be run, on threads of their own, when the test chooses.
struct HeldTasks {
    std::vector<Task> tasks;
    std::vector<std::thread> threads;

    HelperStart starter()
    {
        return [this](Task task) { tasks.push_back(std::move(task)); };
    }
    void runAll()
    {
        for (Task& task : tasks)
            threads.emplace_back(std::move(task));
        tasks.clear();
        for (std::thread& t : threads)
            t.join();
        threads.clear();
    }
};

TEST(ParallelParts, EveryPartRunsOnceWhateverTheHelpersDo)
{
    struct Case {
        const char* name;
        int parts;
        int helpers;
        bool startAtOnce;  // on a thread each as they are handed out; otherwise held
        bool refuse;       // handing a task out throws
    };
    const Case cases[] = {
        {"helpers start at once", 7, 3, true, false},
        {"more helpers than parts", 3, 8, true, false},
        {"helpers never start during the pass", 5, 4, false, false},
        {"no helper can be handed out", 4, 2, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int64_t n = 1000;
        HeldTasks held;
        std::vector<std::thread> running;
        const HelperStart start = [&](Task task) {
            if (c.refuse)
                throw std::bad_alloc();
            if (c.startAtOnce)
                running.emplace_back(std::move(task));
            else
                held.starter()(std::move(task));
        };
        std::vector<std::atomic<int>> runs(static_cast<size_t>(n));
        std::atomic<int> calls{0};
        {
            const std::function<void(int, int64_t, int64_t)> work = [&](int k, int64_t begin, int64_t end) {
                ++calls;
                EXPECT_EQ(begin, part_begin(n, c.parts, k));
                EXPECT_EQ(end, part_begin(n, c.parts, k + 1));
                for (int64_t i = begin; i < end; ++i)
                    ++runs[static_cast<size_t>(i)];
            };
            for_each_part(n, c.parts, work, c.helpers, start);
            // Every part is done before the pass returns.
            for (int64_t i = 0; i < n; ++i)
                ASSERT_EQ(runs[static_cast<size_t>(i)].load(), 1) << "item " << i;
            EXPECT_EQ(calls.load(), c.parts);
        }
        // Tasks that start after the pass (its work gone) find nothing to do and touch nothing.
        held.runAll();
        for (std::thread& t : running)
            t.join();
        EXPECT_EQ(calls.load(), c.parts);
    }
}

// The caller runs out of parts while a helper is still in one: the pass waits for that part.
TEST(ParallelParts, ReturnsOnlyWhenTheHelpersPartsAreDone)
{
    std::vector<std::thread> running;
    const HelperStart start = [&](Task task) { running.emplace_back(std::move(task)); };
    const std::thread::id caller = std::this_thread::get_id();
    std::atomic<bool> helperBusy{false};
    std::vector<std::atomic<bool>> done(2);
    for_each_part(2, 2, [&](int k, int64_t, int64_t) {
        if (std::this_thread::get_id() == caller) {
            // Let the helper take the other part first (without waiting for ever if it never does).
            for (int i = 0; i < 2000 && !helperBusy; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        } else {
            helperBusy = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        done[static_cast<size_t>(k)] = true;
    }, 1, start);
    EXPECT_TRUE(done[0] && done[1]);
    for (std::thread& t : running)
        t.join();
}

// A part that throws on a helper makes the pass throw the same on the calling thread.
TEST(ParallelParts, AHelpersExceptionReachesTheCaller)
{
    std::vector<std::thread> running;
    const HelperStart start = [&](Task task) { running.emplace_back(std::move(task)); };
    const std::thread::id caller = std::this_thread::get_id();
    std::atomic<int> partsOnHelpers{0};
    auto work = [&](int, int64_t, int64_t) {
        if (std::this_thread::get_id() != caller) {
            ++partsOnHelpers;
            throw std::runtime_error("from a helper");
        }
        // The caller leaves parts to the helpers for a while.
        for (int i = 0; i < 2000 && partsOnHelpers == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    EXPECT_THROW(for_each_part(100, 50, work, 2, start), std::runtime_error);
    for (std::thread& t : running)
        t.join();
    EXPECT_GT(partsOnHelpers.load(), 0);
}

// A pool of no threads keeps a pass on the calling thread, still in parts, for checks that want
// no other thread involved.
TEST(ParallelParts, APoolOfNoThreadsKeepsThePassOnTheCallingThread)
{
    QThreadPool* pool = QThreadPool::globalInstance();
    const int threads = pool->maxThreadCount();
    pool->setMaxThreadCount(0);
    const std::thread::id caller = std::this_thread::get_id();
    std::vector<std::thread::id> ranOn(6);
    for_each_part(6000000, 6, [&](int k, int64_t, int64_t) {
        ranOn[static_cast<size_t>(k)] = std::this_thread::get_id();
        // Time for idle pool threads to take a part, were they given any.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
    pool->setMaxThreadCount(threads);
    for (const std::thread::id& id : ranOn)
        EXPECT_EQ(id, caller);
}

}  // namespace
