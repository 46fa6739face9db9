// What the run does when the system refuses a thread after the start-up checks (another program
// of the same user may take the last threads the process limit allows at any moment). Qt reports
// such a refusal and goes on, but whoever waits for that thread (its X11 event reader, its D-Bus
// connection, a task of its pool) then waits for ever: the run ends instead with one line.
#pragma once
#include <QString>
#include <QtGlobal>

// True for Qt's report of a thread it could not start.
bool reportsRefusedThread(const QString& message);

// From here to the end of the run, Qt's report of a refused thread ends the run with
// "xelpor: not enough threads: …" and status 1, unless the thread was one the pool asked for
// while it was given its threads (it goes on with those it has). Every other message goes on to
// the handler installed before.
void endRunOnRefusedThreads();
