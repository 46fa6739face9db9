// User ids for tests that run something as another user, away from any real account.
#pragma once
#include <cstdlib>
#include <string>

namespace testfiles {

// A user id for tests that run something as another user; slot 0..999. Base from XELPOR_TEST_UID_BASE, else 3900000000.
inline unsigned test_user_id(unsigned slot)
{
    // Far above the ids that systems hand out to accounts, below (uid_t)-1, which means "no user".
    unsigned base = 3900000000u;
    if (const char* chosen = std::getenv("XELPOR_TEST_UID_BASE"); chosen != nullptr && *chosen != '\0')
        base = static_cast<unsigned>(std::strtoul(chosen, nullptr, 10));
    return base + slot;
}

}  // namespace testfiles
