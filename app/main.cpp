#include <QApplication>
#include <QThreadPool>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>
#include <malloc.h>
#include <unistd.h>

#include "batch_export.h"
#include "command_line.h"
#include "display_check.h"
#include "main_window.h"
#include "parallel_parts.h"
#include "processor_budget.h"
#include "startup_limits.h"
#include "startup_sequence.h"
#include "thread_refusal.h"

namespace {

// Qt's libraries are built without exception handling: an allocation that fails inside them
// (a memory limit that leaves too little even to build the window, or to make an exported
// picture) ends in std::terminate. The run then ends with one line and status 1 instead of an
// abort, and an export under way leaves the file at its path as it was.
[[noreturn]] void endOnUncaughtException()
{
    if (const std::exception_ptr exception = std::current_exception()) {
        try {
            std::rethrow_exception(exception);
        } catch (const std::bad_alloc&) {
            if (!abandonExportInProgress(true))
                std::fputs("xelpor: not enough memory\n", stderr);
            std::fflush(nullptr);
            std::_Exit(1);
        } catch (...) {
        }
    }
    abandonExportInProgress(false);
    std::abort();
}

// A task Qt's pool lost (a thread the system refused while the pool was given its threads)
// stays counted as running, and the pool would wait for it at the program's end for ever: such
// a run ends here, its output flushed, without that wait.
int endOfRun(int status)
{
    if (pool_lost_a_task()) {
        std::fflush(nullptr);
        std::_Exit(status);
    }
    return status;
}

// Before any library initialises itself, the C runtime calls the executable's pre-initialisation
// functions. The address-space limit is looked at there: below what start-up needs, a library's
// statics could fail to allocate before main, and Qt and fontconfig crash on allocations they do
// not check. The terminate handler is set there too, so that a failed allocation in a library's
// statics still ends with one line.
void beforeLibraries(int, char**, char**)
{
    if (!addressSpaceSuffices())
        _exit(kStatusStartupLimit);
    std::set_terminate(endOnUncaughtException);
}
[[gnu::used, gnu::section(".preinit_array")]] void (*const preinit)(int, char**, char**) = beforeLibraries;

}  // namespace

int main(int argc, char** argv)
{
    // Under a file-size limit a write past it raises SIGXFSZ, which would end the program with a
    // partial picture on disk. Ignored, the write fails with EFBIG instead, and the export says
    // "File too large", removes what it wrote and ends with status 1.
    std::signal(SIGXFSZ, SIG_IGN);
    std::set_terminate(endOnUncaughtException);
    // One heap for every thread: each further one reserves 64 MiB of address space, which the
    // worker threads would take up to eight times over under a memory limit, for no speed
    // that their few allocations could show.
    mallopt(M_ARENA_MAX, 1);
    // Before anything opens a descriptor: GLib ends the program with a trap when it cannot have
    // one for a thread's event dispatcher, and Qt refuses its plugins and fonts before that.
    if (!descriptorsSuffice(usable_processors()))
        return kStatusStartupLimit;
    if (!displayAvailable(argc, argv))
        return kStatusNoDisplay;
    // Before Qt starts its X11 platform, which would wait for ever for a thread it cannot have.
    if (x11PlatformChosen(argc, argv) && !threadsSuffice(kX11Threads))
        return kStatusStartupLimit;
    // The system may refuse a thread at any later moment, Qt's own included.
    endRunOnRefusedThreads();
    beginPlatformStartup();
    QApplication app(argc, argv);
    endPlatformStartup();
    // The pool's threads run short loops over parts of a frame; a stack of the size the main
    // thread gets (8 MiB) each would count eight times over against a memory limit.
    QThreadPool::globalInstance()->setStackSize(1 << 20);
    // The reader's decoder splits large frames on the same pool, never on threads of its own.
    decode_frames_in_parts();
    // Qt has set the C library's locale from the environment; reports print "0.25", never "0,25".
    std::setlocale(LC_NUMERIC, "C");

    // Built before the command line is read, shown only once it is known that no picture is to
    // be exported.
    MainWindow window;

    StartupOptions options;
    SettingsMap defaultSettings;
    if (std::optional<int> status = readCommandLine(argc, argv, options, defaultSettings))
        return *status;

    // Qt paints large areas on its pool's threads and waits for them; the window may paint while
    // the first frame loads, an export only after it (whose own needs then come first under a
    // memory limit). With none to be had, the window could never be painted.
    if (options.exportFile.empty() && reserve_pool_threads() == 0) {
        reportTooFewThreads("no thread can be started to paint the window");
        return endOfRun(kStatusStartupLimit);
    }
    applyStartupOptions(window, options);
    if (!options.exportFile.empty()) {
        reserve_pool_threads();
        return endOfRun(runBatchExport(window, options));
    }
    return endOfRun(app.exec());
}
