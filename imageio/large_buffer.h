// Room for large vectors that are about to be filled: asks the kernel for huge pages, since on
// these machines faulting in a fresh buffer page by page costs more than decoding into it.
#pragma once
#include <algorithm>
#include <cstddef>
#include <vector>

// Tells the kernel that [p, p + bytes) is worth backing with huge pages (no effect on small
// ranges, nor where the system does not offer them).
void advise_huge_pages(void* p, size_t bytes);

// Makes sure v can grow to n elements without reallocating; fresh large room gets the advice.
template <typename T>
void reserve_large(std::vector<T>& v, size_t n)
{
    if (n <= v.capacity())
        return;
    v.reserve(n);
    advise_huge_pages(v.data(), v.capacity() * sizeof(T));
}

// Makes sure v can hold `needed` elements without reallocating, for a caller about to write all
// of them anew. When it cannot, the elements it holds are dropped, not copied, before fresh room
// for `room` elements (at least `needed`) is made: a frame's values are never copied into memory
// that the next decoding overwrites at once, and never held twice.
template <typename T>
void reserve_large_for_overwrite(std::vector<T>& v, size_t needed, size_t room)
{
    if (needed <= v.capacity())
        return;
    std::vector<T>().swap(v);
    reserve_large(v, std::max(needed, room));
}
