#include "parallel_parts.h"

#include "byte_offset.h"
#include "processor_budget.h"

#include <QSemaphore>
#include <QThread>
#include <QThreadPool>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <vector>

namespace {

// What the calling thread and its helpers share. A helper may start long after the pass has
// ended, so it holds this by a shared pointer and looks at `closed` before it touches `work`,
// which lives on the caller's stack.
struct PartQueue {
    int64_t n = 0;
    int parts = 0;
    const std::function<void(int, int64_t, int64_t)>* work = nullptr;
    std::atomic<int> next{0};
    std::mutex mutex;
    std::condition_variable idle;
    bool closed = false;  // the caller has run out of parts: no helper may join any more
    int running = 0;      // helpers that joined and have not left
    std::exception_ptr failure;

    // Runs parts until none is left; the first exception stops the others from taking more.
    void drain()
    {
        for (int k = next.fetch_add(1); k < parts; k = next.fetch_add(1)) {
            try {
                (*work)(k, part_begin(n, parts, k), part_begin(n, parts, k + 1));
            } catch (...) {
                next.store(parts);
                const std::lock_guard<std::mutex> lock(mutex);
                if (!failure)
                    failure = std::current_exception();
            }
        }
    }

    void help()
    {
        {
            const std::lock_guard<std::mutex> lock(mutex);
            if (closed)
                return;
            ++running;
        }
        drain();
        const std::lock_guard<std::mutex> lock(mutex);
        if (--running == 0)
            idle.notify_all();
    }
};

// Cleared when the system grants the pool no thread at all: handing it a task would then only
// lose the task, and leave the pool waiting for it at the program's end.
std::atomic<bool> poolUsable{true};

// Tasks the pool lost while it was given its threads. Each stays counted as a running thread of
// the pool for the rest of the run: the pool's maximum is raised by as many, so that every thread
// it keeps can still take a task, and the pool waits for them at the program's end for ever.
std::atomic<int> lostTasks{0};

// Set on the thread that gives the pool its threads, while it does; a thread the system refuses
// the pool then is counted here, on that same thread, by whoever sees Qt's report of it.
thread_local bool reservingHere = false;
thread_local int refusedHere = 0;

}  // namespace

int pass_threads()
{
    const int poolThreads = QThreadPool::globalInstance()->maxThreadCount() - lostTasks;
    return std::max(1, std::min(poolThreads, usable_processors()));
}

int parts_for(int64_t n, int wanted)
{
    if (wanted > 0)
        return wanted;
    return static_cast<int>(std::clamp<int64_t>(n / MINIMUM_PART, 1, pass_threads()));
}

int64_t part_begin(int64_t n, int parts, int k)
{
    return n / parts * k + std::min<int64_t>(k, n % parts);
}

void for_each_part(int64_t n, int parts, const std::function<void(int, int64_t, int64_t)>& work)
{
    if (parts <= 1) {
        work(0, 0, n);
        return;
    }
    reserve_pool_threads();
    QThreadPool* pool = QThreadPool::globalInstance();
    const int helpers = poolUsable ? std::min(parts - 1, pool->maxThreadCount() - lostTasks) : 0;
    for_each_part(n, parts, work, helpers, [pool](std::function<void()> task) { pool->start(std::move(task)); });
}

void decode_frames_in_parts()
{
    set_byte_offset_part_queue({[] { return static_cast<unsigned>(pass_threads()); },
                                [](size_t parts, const std::function<void(size_t)>& job) {
                                    for_each_part(static_cast<int64_t>(parts), static_cast<int>(parts),
                                                  [&job](int k, int64_t, int64_t) { job(static_cast<size_t>(k)); });
                                }});
}

void for_each_part(int64_t n, int parts, const std::function<void(int, int64_t, int64_t)>& work, int helpers,
                   const HelperStart& start)
{
    if (parts <= 1) {
        work(0, 0, n);
        return;
    }
    auto queue = std::make_shared<PartQueue>();
    queue->n = n;
    queue->parts = parts;
    queue->work = &work;
    try {
        for (int i = 0; i < helpers; ++i)
            start([queue] { queue->help(); });
    } catch (...) {
        // Fewer helpers, or none: the calling thread does what they would have done.
    }
    queue->drain();
    std::unique_lock<std::mutex> lock(queue->mutex);
    queue->closed = true;
    queue->idle.wait(lock, [&] { return queue->running == 0; });
    if (queue->failure)
        std::rethrow_exception(queue->failure);
}

namespace {

// A thread that waits until it is let go, started with the stack size the pool's threads get:
// the stack it leaves in the C library's cache of stacks is then the one the pool's next thread
// takes, where a stack of another size would stay cached, still counting against a memory limit.
struct Probe {
    std::function<void()> wait;
    pthread_t id{};

    static void* run(void* self)
    {
        static_cast<Probe*>(self)->wait();
        return nullptr;
    }
};

bool start_probe(Probe& probe, size_t stackSize)
{
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0)
        return false;
    const bool sized = stackSize == 0 || pthread_attr_setstacksize(&attributes, stackSize) == 0;
    const bool started = sized && pthread_create(&probe.id, &attributes, &Probe::run, &probe) == 0;
    pthread_attr_destroy(&attributes);
    return started;
}

int start_pool_threads()
{
    // How many threads the system grants now, asked of it directly: a refusal is an error code
    // here, where the pool would lose a task. Each probe waits until it is let go; what its
    // start cost that lasts (its stack, the C library's heap for a thread) the pool's threads
    // take over.
    QThreadPool* pool = QThreadPool::globalInstance();
    // Qt sizes its pool by the affinity mask alone; a control group's quota caps it too.
    const int wanted = std::min(pool->maxThreadCount(), usable_processors());
    if (wanted < 1)
        return 0;
    std::mutex mutex;
    std::condition_variable letGo;
    int freed = 0;  // probes let go
    std::vector<std::unique_ptr<Probe>> probes;
    for (int i = 0; i < wanted; ++i) {
        auto probe = std::make_unique<Probe>();
        probe->wait = [&, i] {
            std::unique_lock<std::mutex> lock(mutex);
            letGo.wait(lock, [&] { return freed > i; });
        };
        if (!start_probe(*probe, size_t(pool->stackSize())))
            break;
        probes.push_back(std::move(probe));
    }
    const int granted = static_cast<int>(probes.size());
    auto free_probes = [&](int upTo) {
        const int from = freed;
        {
            const std::lock_guard<std::mutex> lock(mutex);
            freed = upTo;
        }
        letGo.notify_all();
        for (int i = from; i < upTo; ++i)
            pthread_join(probes[static_cast<size_t>(i)]->id, nullptr);
    };

    // The pool starts a thread for a task that finds every thread it has busy: tasks held until
    // the end make it start one each. Each starts in the room one probe has just left, so that
    // the memory a starting thread takes cannot leave the next one without a stack. The pool's
    // threads never expire: a thread it had to start again later could be refused, and its task
    // lost.
    pool->setExpiryTimeout(-1);
    pool->setMaxThreadCount(std::max(1, granted));
    struct Gate {
        QSemaphore arrived;
        QSemaphore open;
    };
    auto gate = std::make_shared<Gate>();
    int kept = 0;
    int lost = 0;
    reservingHere = true;
    while (kept < granted) {
        free_probes(kept + 1);
        const int refusedBefore = refusedHere;
        pool->start([gate] {
            gate->arrived.release();
            gate->open.acquire();
        });
        // Someone else of this user may have taken the room meanwhile: the pool then loses the
        // task, which never arrives. Qt reports the refusal at once; a thread that has not begun
        // after a long wait is counted as lost too, which costs nothing if it begins later.
        if (refusedHere > refusedBefore || !gate->arrived.tryAcquire(1, 2000)) {
            lost = 1;
            break;
        }
        ++kept;
    }
    reservingHere = false;
    free_probes(granted);
    gate->open.release(granted);
    lostTasks = lost;
    poolUsable = kept > 0;
    if (kept < granted)
        pool->setMaxThreadCount(std::max(1, kept + lost));
    return kept;
}

}  // namespace

int reserve_pool_threads()
{
    static std::once_flag once;
    static int kept = 0;
    std::call_once(once, [] { kept = start_pool_threads(); });
    return kept;
}

bool take_refused_pool_thread()
{
    if (!reservingHere)
        return false;
    ++refusedHere;
    return true;
}

bool pool_lost_a_task()
{
    return lostTasks > 0;
}
