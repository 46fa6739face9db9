// Splitting a pass over a frame's pixels into contiguous parts that run on Qt's global thread
// pool: the program's one owner of worker threads, which every parallel pass goes through, the
// frame reader's decoder included. Small frames stay on the calling thread, where handing work
// out would cost more than it saves.
#pragma once
#include <cstdint>
#include <functional>

// The fewest items a part is given when the number of parts is left to the pass.
constexpr int64_t MINIMUM_PART = int64_t{1} << 18;

// How many threads a pass may keep busy: the global pool's maximum, but no more than the
// processors this process may use (usable_processors()); at least 1.
int pass_threads();

// How many parts a pass over n items is split into: `wanted` when it is above 0, otherwise one
// per thread of pass_threads() with none smaller than MINIMUM_PART (so at least one).
int parts_for(int64_t n, int wanted = 0);

// First item of part k when n items are split into `parts` parts; part `parts` begins at n.
int64_t part_begin(int64_t n, int parts, int k);

// Runs work(k, begin, end) for each part k of [0, n) and returns when every part is done: the
// calling thread takes parts, and tasks on the global pool help, as many as its maximum allows
// (none when it is 0). The pass ends even when none of them ever starts. The first exception thrown by a part is thrown here, once no part runs
// any more.
void for_each_part(int64_t n, int parts, const std::function<void(int, int64_t, int64_t)>& work);

// Hands a helping task to some other thread; the task may run at once, much later, or never.
using HelperStart = std::function<void(std::function<void()> task)>;

// for_each_part with `helpers` tasks handed out through `start`. The calling thread takes parts
// until none is left; a task that starts while parts are left takes them too, one that starts
// later returns at once without touching `work`. The call returns once no task runs a part:
// it never waits for a task to start.
void for_each_part(int64_t n, int parts, const std::function<void(int, int64_t, int64_t)>& work, int helpers,
                   const HelperStart& start);

// Lets the frame reader decode a large frame in parts on this queue, one per thread of
// pass_threads(). Called once at start-up, before any frame is read.
void decode_frames_in_parts();

// Gives Qt's global pool the threads the system grants (up to the pool's maximum, and no more
// than the processors this process may use), kept for the whole run, and lowers the maximum to
// them; the first time only, later calls return what the first one kept. Qt's pool loses a task
// whose thread the system refuses (a limit on processes or on memory), and whoever waits for
// that task (Qt's own painting, the pool at the program's end) then waits for ever; with its
// threads started once and for all, the pool never asks for another. With none granted, passes
// run on the calling thread alone. The first pass in several parts calls it; anything that has
// Qt paint large areas calls it first. Returns the number of threads the pool keeps. After it,
// the pool never starts a thread again: nothing may raise its maximum or let its threads expire.
int reserve_pool_threads();

// For whoever sees Qt report a thread it could not start: true when that thread was one the pool
// asked for while reserve_pool_threads() gave it its threads on the calling thread. The pool then
// goes on with the threads it has, and that refusal needs no other answer. False for any other
// thread, which the caller must answer itself.
bool take_refused_pool_thread();

// True when the pool lost a task while it was given its threads: it would then wait for that
// task at the program's end for ever, and the run has to end without that wait.
bool pool_lost_a_task();
