#include "startup_limits.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

namespace {

void report(const std::string& line)
{
    std::fflush(stdout);
    std::fprintf(stderr, "xelpor: %s\n", line.c_str());
    std::fflush(stderr);
}

// Without the C library's buffers, which may not be set up yet.
void writeAll(int fd, const char* text, size_t length)
{
    while (length > 0) {
        const ssize_t written = write(fd, text, length);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        text += written;
        length -= static_cast<size_t>(written);
    }
}

std::string limitText(rlim_t limit)
{
    return limit == RLIM_INFINITY ? std::string("unlimited") : std::to_string(static_cast<unsigned long long>(limit));
}

// Threads of this process that the kernel still counts, from /proc; -1 when it cannot be read.
int threadsCounted()
{
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (!status)
        return -1;
    int threads = -1;
    char line[256];
    while (std::fgets(line, sizeof line, status))
        if (std::sscanf(line, "Threads: %d", &threads) == 1)
            break;
    std::fclose(status);
    return threads;
}

// A joined thread may still count against the process limit for a moment: the kernel releases
// it after it has woken whoever joins it. Qt's first thread must find that room free again.
void waitUntilCounted(int threads)
{
    const timespec pause{0, 1000 * 1000};
    for (int i = 0; i < 2000; ++i) {
        const int now = threadsCounted();
        if (now < 0 || now <= threads)
            return;
        nanosleep(&pause, nullptr);
    }
}

struct ProbeGate {
    std::mutex mutex;
    std::condition_variable open;
    bool letGo = false;

    static void* wait(void* self)
    {
        auto* gate = static_cast<ProbeGate*>(self);
        std::unique_lock<std::mutex> lock(gate->mutex);
        gate->open.wait(lock, [gate] { return gate->letGo; });
        return nullptr;
    }
};

// How many of `wanted` threads can run at once beside the calling one. They hold a small stack
// each: the process limit is what is asked here, the address space is checked on its own.
int startableThreads(int wanted)
{
    const int before = threadsCounted();
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0)
        return 0;
    pthread_attr_setstacksize(&attributes, 64 * 1024);
    ProbeGate gate;
    std::vector<pthread_t> started;
    for (int i = 0; i < wanted; ++i) {
        pthread_t id{};
        if (pthread_create(&id, &attributes, &ProbeGate::wait, &gate) != 0)
            break;
        started.push_back(id);
    }
    pthread_attr_destroy(&attributes);
    {
        const std::lock_guard<std::mutex> lock(gate.mutex);
        gate.letGo = true;
    }
    gate.open.notify_all();
    for (const pthread_t id : started)
        pthread_join(id, nullptr);
    if (before > 0)
        waitUntilCounted(before);
    return static_cast<int>(started.size());
}

// Descriptor numbers below `limit` in use and free, counted from 0 until `wanted` free ones have
// been seen or the limit is reached: the system hands out the lowest free number, and none from
// the limit up, so descriptors inherited at higher numbers take nothing from the run.
struct DescriptorCount {
    long open = 0;
    long free = 0;
};

DescriptorCount countDescriptors(rlim_t limit, long wanted)
{
    DescriptorCount count;
    for (rlim_t fd = 0; fd < limit && count.free < wanted; ++fd) {
        if (fcntl(static_cast<int>(fd), F_GETFD) != -1)
            ++count.open;
        else
            ++count.free;
    }
    return count;
}

}  // namespace

bool descriptorsSuffice(int queueThreads)
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return true;
    // What the limit must leave free beside the standard three, which the run inherits. Other
    // inherited descriptors count against the same limit: checked is what is free, not the limit
    // alone, and the line says so when they raise what is needed.
    constexpr long kStandard = 3;
    const long wanted = kStartupDescriptors - kStandard + std::max(queueThreads, 0);
    const DescriptorCount count = countDescriptors(limit.rlim_cur, wanted);
    if (count.free >= wanted)
        return true;
    std::string line = "not enough file descriptors: the limit (ulimit -n) of " + limitText(limit.rlim_cur) +
                       " is below the " + std::to_string(wanted + std::max(count.open, kStandard)) +
                       " the program needs to start";
    if (count.open > kStandard)
        line += " (it was started with " + std::to_string(count.open) + " open)";
    report(line);
    return false;
}

bool addressSpaceSuffices()
{
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= kStartupAddressSpace)
        return true;
    char line[160];
    const int length = std::snprintf(line, sizeof line,
                                     "xelpor: not enough memory: the address-space limit (ulimit -v) of %llu MiB is "
                                     "below the %llu MiB the program needs to start\n",
                                     static_cast<unsigned long long>(limit.rlim_cur >> 20),
                                     static_cast<unsigned long long>(kStartupAddressSpace >> 20));
    writeAll(2, line, length > 0 ? std::min(static_cast<size_t>(length), sizeof line - 1) : 0);
    return false;
}

bool threadsSuffice(int needed)
{
    const int granted = startableThreads(needed);
    if (granted >= needed)
        return true;
    reportTooFewThreads("Qt under X11 needs " + std::to_string(needed) + " beside the main one, only " +
                        std::to_string(granted) + " can be started");
    return false;
}

void reportTooFewThreads(const std::string& reason)
{
    rlimit limit{};
    const std::string processLimit = getrlimit(RLIMIT_NPROC, &limit) == 0 ? limitText(limit.rlim_cur) : "unknown";
    report("not enough threads: " + reason + " (process limit " + processLimit + ")");
}
