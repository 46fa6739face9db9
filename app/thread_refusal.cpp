#include "thread_refusal.h"

#include "batch_export.h"
#include "parallel_parts.h"
#include "startup_limits.h"

#include <cstdio>
#include <cstdlib>

namespace {

QtMessageHandler previousHandler = nullptr;

void refusedThreadHandler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (!reportsRefusedThread(message)) {
        if (previousHandler)
            previousHandler(type, context, message);
        return;
    }
    if (take_refused_pool_thread())
        return;
    // Which of Qt's threads it was cannot be told from here, and Qt goes on as if it ran.
    abandonExportInProgress(false);
    reportTooFewThreads("a thread Qt needs could not be started");
    std::fflush(nullptr);
    std::_Exit(kStatusStartupLimit);
}

}  // namespace

bool reportsRefusedThread(const QString& message)
{
    return message.startsWith(QLatin1String("QThread::start: Thread creation error"));
}

void endRunOnRefusedThreads()
{
    previousHandler = qInstallMessageHandler(refusedThreadHandler);
}
