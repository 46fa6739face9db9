// User ids for tests that run the program as another user: a range of ids that no account of the
// machine is likely to hold, so that a test never acts on a real user's processes or files.
#pragma once
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace testfiles {

// A user id for tests that run something as another user; slot 0..999. Base from XELPOR_TEST_UID_BASE, else 3900000000.
//
// A limit on processes (prlimit --nproc) counts every process of the user, in any test program
// that runs at the same time: each test process therefore takes a block of 1000 ids of its own,
// chosen by its process id (base + 1000 * (pid % 4000) + slot), and each test within it a slot.
// The whole range is base .. base + 3999999; a base that is not a number, or whose range would
// reach the id that means "no change" to setuid (4294967295), falls back to the default.
inline unsigned test_user_id(unsigned slot)
{
    constexpr unsigned long kDefaultBase = 3900000000UL, kSlots = 1000, kBlocks = 4000;
    constexpr unsigned long kLastUsable = 4294967294UL;
    unsigned long base = kDefaultBase;
    if (const char* text = std::getenv("XELPOR_TEST_UID_BASE")) {
        char* end = nullptr;
        errno = 0;
        const unsigned long long chosen = std::strtoull(text, &end, 10);
        if (errno == 0 && end != text && *end == '\0' && *text != '-' && chosen + kSlots * kBlocks - 1 <= kLastUsable)
            base = static_cast<unsigned long>(chosen);
    }
    const unsigned long block = static_cast<unsigned long>(getpid()) % kBlocks;
    return static_cast<unsigned>(base + block * kSlots + slot % kSlots);
}

}  // namespace testfiles
