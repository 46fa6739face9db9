// Passes split into parts end whatever the helping tasks do: start at once, start only after the
// pass, never start, or cannot even be handed out; the frame reader's decoder, which runs its
// parts on the same queue, gives the values of one thread whatever they do; and the number of
// parts follows the processors this process may use.
#include <gtest/gtest.h>

#include <QThreadPool>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <new>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "byte_offset.h"
#include "cbf_frame.h"
#include "parallel_parts.h"
#include "processor_budget.h"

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

// A frame's byte-offset stream of `n` values: small steps around a background, with bright spots
// whose steps need the longer escapes.
std::string frame_stream(size_t n)
{
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> noise(0, 40), spot(0, 4000);
    std::vector<int32_t> values(n);
    for (size_t i = 0; i < n; ++i)
        values[i] = noise(rng) + (spot(rng) == 0 ? 1 << 20 : 0) - (spot(rng) == 0 ? 70000 : 0);
    return testfiles::byte_offset_stream(values);
}

// The reader's decoder on the part queue, where the workers cannot be had: the system refuses
// them (as a thread start reports a process limit), their tasks are lost, or only some start.
// The caller decodes what nobody took: the values of one thread, and the pass ends.
TEST(ParallelParts, TheDecoderGivesTheValuesOfOneThreadWhateverTheWorkersDo)
{
    const size_t n = 8000000;  // about 8 MB of stream: several parts of the decoder's smallest size
    const std::string stream = frame_stream(n);
    const char* first = stream.data();
    const char* end = first + stream.size();
    std::vector<int32_t> expected(byte_offset_room(first, end, n));
    expected.resize(decompress_byte_offset_into(expected.data(), first, end, n, byte_offset_kernel_in_use()));
    ASSERT_EQ(expected.size(), n);

    struct Case {
        const char* name;
        int started;  // tasks that start on a thread of their own
        bool refuse;  // the ones after those: refused, or else lost
    };
    const Case cases[] = {
        {"every start refused", 0, true},
        {"every task lost", 0, false},
        {"two start, then refused", 2, true},
        {"three start, the rest lost", 3, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::thread> running;
        std::vector<Task> lost;
        int handed = 0;
        const HelperStart start = [&](Task task) {
            if (handed++ < c.started)
                running.emplace_back(std::move(task));
            else if (c.refuse)
                throw std::system_error(EAGAIN, std::generic_category(), "thread start");
            else
                lost.push_back(std::move(task));
        };
        int most_parts = 0;
        set_byte_offset_part_queue({[] { return 8u; }, [&](size_t parts, const std::function<void(size_t)>& job) {
                                        most_parts = std::max(most_parts, static_cast<int>(parts));
                                        handed = 0;
                                        for_each_part(static_cast<int64_t>(parts), static_cast<int>(parts),
                                                      [&job](int k, int64_t, int64_t) {
                                                          job(static_cast<size_t>(k));
                                                      },
                                                      static_cast<int>(parts) - 1, start);
                                    }});
        std::vector<int32_t> out(n, -7);
        const size_t got = decompress_byte_offset_into(out.data(), first, end, n);
        set_byte_offset_part_queue({});
        for (std::thread& t : running)
            t.join();
        EXPECT_GT(most_parts, 1) << "the frame is not split";
        EXPECT_LE(most_parts, 8);
        ASSERT_EQ(got, n);
        EXPECT_TRUE(out == expected);
    }

    // And on the program's own queue, as the program installs it.
    decode_frames_in_parts();
    std::vector<int32_t> out(n, -7);
    EXPECT_EQ(decompress_byte_offset_into(out.data(), first, end, n), n);
    set_byte_offset_part_queue({});
    EXPECT_TRUE(out == expected);
}

// The processors the affinity mask allows, in order.
std::vector<int> allowed_processors()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    std::vector<int> cpus;
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        for (int i = 0; i < CPU_SETSIZE; ++i)
            if (CPU_ISSET(i, &set))
                cpus.push_back(i);
    return cpus;
}

// Run in a child process whose mask allows the first `count` processors of this one's: what
// the budget, the threads of a pass and the parts of a large pass are there.
struct Split {
    int processors = -1, threads = -1, parts = -1;
};

Split split_with_processors(int count)
{
    int fds[2];
    if (pipe(fds) != 0)
        return {};
    const pid_t child = fork();
    if (child == 0) {
        alarm(60);  // a child that hangs ends instead of holding up the test
        const std::vector<int> cpus = allowed_processors();
        cpu_set_t set;
        CPU_ZERO(&set);
        for (int i = 0; i < count; ++i)
            CPU_SET(cpus[static_cast<size_t>(i)], &set);
        Split s;
        if (sched_setaffinity(0, sizeof set, &set) == 0)
            s = {usable_processors(), pass_threads(), parts_for(std::numeric_limits<int64_t>::max() / 2)};
        const bool written = write(fds[1], &s, sizeof s) == static_cast<ssize_t>(sizeof s);
        _exit(written ? 0 : 1);
    }
    close(fds[1]);
    Split s;
    if (read(fds[0], &s, sizeof s) != static_cast<ssize_t>(sizeof s))
        s = {};
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return s;
}

// This process's control groups: the text of /proc/self/cgroup.
std::string own_groups()
{
    std::ifstream in("/proc/self/cgroup");
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(ParallelParts, PartsFollowTheProcessorsTheProcessMayUse)
{
    const int allowed = static_cast<int>(allowed_processors().size());
    // The quota of this process's control group, if any, caps every count below.
    const int quota = cgroup_cpu_quota("/sys/fs/cgroup", own_groups());
    const int pool = std::max(1, QThreadPool::globalInstance()->maxThreadCount());
    for (const int count : {1, 2, allowed}) {
        if (count > allowed)
            continue;
        SCOPED_TRACE(testing::Message() << count << " processors allowed");
        const int processors = quota > 0 ? std::min(count, quota) : count;
        const Split s = split_with_processors(count);
        EXPECT_EQ(s.processors, processors);
        EXPECT_EQ(s.threads, std::min(processors, pool));
        EXPECT_EQ(s.parts, std::min(processors, pool));
    }
}

}  // namespace
