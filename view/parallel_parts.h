// Splitting a pass over a frame's pixels into contiguous parts that run on Qt's global thread
// pool. Small frames stay on the calling thread, where handing work out would cost more than
// it saves.
#pragma once
#include <cstdint>
#include <functional>

// The fewest items a part is given when the number of parts is left to the pass.
constexpr int64_t MINIMUM_PART = int64_t{1} << 18;

// How many parts a pass over n items is split into: `wanted` when it is above 0, otherwise one
// per thread of the global pool with none smaller than MINIMUM_PART (so at least one).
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

// Gives Qt's global pool the threads the system grants (up to the pool's maximum), kept for the
// whole run, and lowers the maximum to them; the first time only, later calls return what the
// first one kept. Qt's pool loses a task whose thread the system refuses (a limit on processes
// or on memory), and whoever waits for that task (Qt's own painting, the pool at the program's
// end) then waits for ever; with its threads started once and for all, the pool never asks for
// another. With none granted, passes run on the calling thread alone. The first pass in several
// parts calls it; anything that has Qt paint large areas calls it first. Returns the number of
// threads the pool keeps.
int reserve_pool_threads();
