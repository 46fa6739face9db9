// Room for large vectors that are about to be filled: asks the kernel for huge pages, since on
// these machines faulting in a fresh buffer page by page costs more than decoding into it.
#pragma once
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
