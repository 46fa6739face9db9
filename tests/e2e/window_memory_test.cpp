// The real window, offscreen, under an address-space limit that lets it start but not hold a
// frame of 16 megapixels: it says so on standard error, naming the file, and goes on running;
// a frame of a million pixels under the same limit shows without a word there.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "capture.h"
#include "cbf_frame.h"
#include "sanitizer.h"
#include "test_files.h"
#include "xelpor_run.h"

namespace {

using testfiles::RunResult;

// Between what start-up needs (192 MiB) and what a 16-megapixel frame takes on top of it.
constexpr long long kAddressSpace = 224LL << 20;

// The window under the limit, left once its load has ended one way or the other.
RunResult showUnderTheLimit(const std::string& frame)
{
    const auto loadEnded = [](const std::string& out) {
        return out.find(" to convert the image.\n") != std::string::npos ||
               out.find(") failed\n") != std::string::npos;
    };
    return testfiles::run_program_until("/usr/bin/prlimit",
                                        {"--as=" + std::to_string(kAddressSpace), "--", XELPOR_BINARY_PATH, frame},
                                        testfiles::headless_environment(), loadEnded, 120);
}

TEST(WindowMemory, AFrameTooLargeForTheAddressSpaceIsNamedOnStandardError)
{
    if (testfiles::kAddressSanitizer)
        GTEST_SKIP() << "the sanitizer's shadow memory does not fit under an address-space limit";
    testfiles::TempDir dir;
    const std::string large = dir.file("large_0001.cbf");
    {
        std::vector<int32_t> values(size_t{4148} * 4362);
        for (size_t i = 0; i < values.size(); ++i)
            values[i] = static_cast<int32_t>((i * 2654435761u) % 5000) - 3;
        testfiles::write_file(large, testfiles::pilatus_cbf(4148, 4362, values));
    }
    const std::string small = dir.file("small_0001.cbf");
    testfiles::write_file(small, testfiles::varied_pilatus_cbf(1000));

    const RunResult refused = showUnderTheLimit(large);
    EXPECT_EQ(refused.status, testfiles::kStillRunning) << refused.err;
    EXPECT_EQ(testfiles::lines_starting_with(refused.err, {"xelpor: "}),
              "xelpor: cannot show \"" + large + "\": not enough memory to load the frame\n");
    EXPECT_NE(refused.out.find("imagereader::open(" + large + ") failed\n"), std::string::npos) << refused.out;

    const RunResult shown = showUnderTheLimit(small);
    EXPECT_EQ(shown.status, testfiles::kStillRunning) << shown.err;
    EXPECT_EQ(testfiles::lines_starting_with(shown.err, {"xelpor: "}), "");
    EXPECT_NE(shown.out.find(" to convert the image.\n"), std::string::npos) << shown.out;
}

}  // namespace
