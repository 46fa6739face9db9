/*
 * Advises huge pages only for the whole 2 MiB pages inside a buffer; partial pages at either end
 * get no advice.
 */
#include "large_buffer.h"

#include <cstdint>
#include <sys/mman.h>

void advise_huge_pages(void* p, size_t bytes)
{
#ifdef MADV_HUGEPAGE
    constexpr uintptr_t huge_page = uintptr_t{2} << 20;
    // Example: a 5 MiB buffer at 1 MiB gives begin 2 MiB and end 6 MiB, so 4 MiB is advised.
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(p) + huge_page - 1) & ~(huge_page - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(p) + bytes) & ~(huge_page - 1);
    if (end > begin)
        madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);  // only a hint
#else
    (void)p;
    (void)bytes;
#endif
}
