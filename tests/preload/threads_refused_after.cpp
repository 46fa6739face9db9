// Loaded with LD_PRELOAD: from XELPOR_REFUSE_THREADS_AFTER_MS milliseconds after the process
// started, every pthread_create fails with EAGAIN, as when another program of the same user
// takes the last threads the process limit allows. Threads started before keep running. The
// time is counted from the process's start as the kernel records it, so that a refusal can land
// anywhere in the program's start-up, the dynamic loader's work included. With
// XELPOR_REFUSE_THREADS_FROM=N instead, the Nth thread the process asks for and every later one
// are refused: the same refusal at each thread in turn, whatever the machine's speed.
#include <dlfcn.h>
#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

using CreateFunction = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

// -1 until the constructor has read the environment: never refuse.
long long refuseFromNs = -1;
long long refuseFromCount = -1;
std::atomic<long long> asked{0};

long long monotonicNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

// The process's start on the monotonic clock (field 22 of /proc/self/stat, in clock ticks since
// boot; CLOCK_BOOTTIME counts from the same boot and matches CLOCK_MONOTONIC unless the machine
// was suspended); the constructor's time when it cannot be read.
long long processStartNs()
{
    const long long fallback = monotonicNs();
    std::FILE* stat = std::fopen("/proc/self/stat", "r");
    if (!stat)
        return fallback;
    char line[1024] = {};
    const bool read = std::fgets(line, sizeof line, stat) != nullptr;
    std::fclose(stat);
    // The command name (field 2) may hold spaces: count fields from its closing parenthesis.
    const char* field = read ? std::strrchr(line, ')') : nullptr;
    if (!field)
        return fallback;
    unsigned long long ticks = 0;
    if (std::sscanf(field + 1, " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %*u %*u %*d %*d %*d %*d %*d %*d %llu",
                    &ticks) != 1)
        return fallback;
    timespec boot{};
    clock_gettime(CLOCK_BOOTTIME, &boot);
    const long long sinceBootNs = static_cast<long long>(boot.tv_sec) * 1000000000LL + boot.tv_nsec;
    const long long startSinceBootNs = static_cast<long long>(ticks) * 1000000000LL / sysconf(_SC_CLK_TCK);
    // The start as an age, taken back from the monotonic clock now.
    return monotonicNs() - (sinceBootNs - startSinceBootNs);
}

[[gnu::constructor]] void readRefusalMoment()
{
    const char* count = std::getenv("XELPOR_REFUSE_THREADS_FROM");
    if (count && *count)
        refuseFromCount = std::atoll(count);
    const char* ms = std::getenv("XELPOR_REFUSE_THREADS_AFTER_MS");
    if (ms && *ms)
        refuseFromNs = processStartNs() + std::atoll(ms) * 1000000LL;
}

}  // namespace

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*start)(void*),
                              void* argument)
{
    static const auto create = reinterpret_cast<CreateFunction>(dlsym(RTLD_NEXT, "pthread_create"));
    const long long number = ++asked;
    if ((refuseFromNs >= 0 && monotonicNs() >= refuseFromNs) || (refuseFromCount >= 0 && number >= refuseFromCount))
        return EAGAIN;
    return create(thread, attributes, start, argument);
}
