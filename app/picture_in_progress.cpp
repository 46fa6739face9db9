#include "picture_in_progress.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <sys/types.h>
#include <unistd.h>

namespace picture_in_progress {
namespace {

// The signals that end a run from outside and can be caught: a user's Ctrl+C, a closed terminal,
// a system going down.
constexpr int kSignals[] = {SIGINT, SIGHUP, SIGTERM};
constexpr int kSignalCount = sizeof kSignals / sizeof kSignals[0];

struct sigaction previous[kSignalCount];
bool installed[kSignalCount] = {};

// Filled before the flag is set, read by a handler only after it sees the flag.
char temporaryName[PATH_MAX + 16];
std::atomic<bool> haveTemporary{false};

// No rewrite, a rewrite under way, or the number of the signal that came during one. The handler
// and the rewriting thread hand the older bytes' return over through this one value, so that
// only one of them writes to the file at a time.
constexpr int kNoRewrite = 0, kRewriting = -1;
std::atomic<int> rewrite{kNoRewrite};
int rewriteFd = -1;
const char* olderBytes = nullptr;
size_t olderSize = 0;

void removeTemporary()
{
    if (haveTemporary.exchange(false))
        ::unlink(temporaryName);
}

[[noreturn]] void endAs(int signal)
{
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    ::sigaction(signal, &fallback, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(signal);
    _exit(128 + signal);
}

void onSignal(int signal)
{
    const int savedErrno = errno;
    // During a rewrite the rewriting thread puts the older bytes back itself, once its current
    // write is over, and ends the run then: writing them here could race with that write.
    int expected = kRewriting;
    if (rewrite.compare_exchange_strong(expected, signal)) {
        errno = savedErrno;
        return;
    }
    removeTemporary();
    endAs(signal);
}

}  // namespace

void begin()
{
    struct sigaction handler {};
    handler.sa_handler = onSignal;
    sigemptyset(&handler.sa_mask);
    for (int signal : kSignals)
        sigaddset(&handler.sa_mask, signal);
    for (int i = 0; i < kSignalCount; ++i) {
        struct sigaction current {};
        installed[i] = false;
        if (::sigaction(kSignals[i], nullptr, &current) != 0 || current.sa_handler != SIG_DFL ||
            (current.sa_flags & SA_SIGINFO))
            continue;
        previous[i] = current;
        installed[i] = ::sigaction(kSignals[i], &handler, nullptr) == 0;
    }
}

void end()
{
    for (int i = 0; i < kSignalCount; ++i) {
        if (installed[i])
            ::sigaction(kSignals[i], &previous[i], nullptr);
        installed[i] = false;
    }
    clearTemporaryName();
    rewrite = kNoRewrite;
}

void setTemporaryName(const char* name)
{
    haveTemporary = false;
    const size_t length = std::strlen(name);
    if (length >= sizeof temporaryName)
        return;
    std::memcpy(temporaryName, name, length + 1);
    haveTemporary = true;
}

void clearTemporaryName() { haveTemporary = false; }

void beginRewrite(int fd, const char* older, size_t size)
{
    rewriteFd = fd;
    olderBytes = older;
    olderSize = size;
    rewrite = kRewriting;
}

bool rewriteInterrupted() { return rewrite.load() > 0; }

bool endRewrite()
{
    int expected = kRewriting;
    return rewrite.compare_exchange_strong(expected, kNoRewrite);
}

bool putOlderBack()
{
    if (olderBytes == nullptr)
        return false;
    size_t done = 0;
    while (done < olderSize) {
        const ssize_t n = ::pwrite(rewriteFd, olderBytes + done, olderSize - done, off_t(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return ::ftruncate(rewriteFd, off_t(olderSize)) == 0;
}

void endAsSignalled()
{
    const int signal = rewrite.load();
    endAs(signal > 0 ? signal : SIGTERM);
}

void abandon()
{
    removeTemporary();
    if (rewrite.exchange(kNoRewrite) != kNoRewrite)
        putOlderBack();
}

}  // namespace picture_in_progress
