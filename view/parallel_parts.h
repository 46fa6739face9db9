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

// Runs work(k, begin, end) for each part k of [0, n), on the pool (the calling thread taking
// part) when there are several, and returns when every part is done.
void for_each_part(int64_t n, int parts, const std::function<void(int, int64_t, int64_t)>& work);
