// An export under a file-size limit, as a shell's "ulimit -f" or a batch scheduler sets it, with
// the signal that the limit raises at its default disposition: the export fails with the
// system's reason and status 1, leaves no partial picture and keeps an older one, in every
// picture format.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "capture.h"
#include "cbf_frame.h"
#include "test_files.h"
#include "xelpor_run.h"

namespace {

using testfiles::RunResult;

// Ten kibibytes, as "ulimit -f 10" gives.
const long long kLimit = 10 * 1024;

// A frame of noise: its pictures do not compress below the limit.
std::string noisyFrame(const testfiles::TempDir& dir)
{
    const int numx = 400, numy = 300;
    std::mt19937 random(7);
    std::uniform_int_distribution<int32_t> counts(0, 5000);
    std::vector<int32_t> values(static_cast<size_t>(numx) * numy);
    for (int32_t& v : values)
        v = counts(random);
    const std::string path = dir.file("noise_0001.cbf");
    testfiles::write_file(path, testfiles::pilatus_cbf(numx, numy, values));
    return path;
}

long long fileSize(const std::string& path)
{
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

class FileSizeLimit : public ::testing::TestWithParam<const char*> {};

TEST_P(FileSizeLimit, EndsTheExportWithTheReasonAndNoPartialPicture)
{
    testfiles::TempDir dir;
    const std::string frame = noisyFrame(dir);
    // Without the limit the picture is larger than the limit, so that the limit is met.
    const std::string whole = dir.file(std::string("whole.") + GetParam());
    const RunResult unlimited = testfiles::run_xelpor({frame, "--export=" + whole}, {60});
    ASSERT_EQ(unlimited.status, 0) << unlimited.err;
    ASSERT_GT(fileSize(whole), kLimit);

    for (const bool existed : {false, true}) {
        SCOPED_TRACE(existed ? "over an older picture" : "a new picture");
        const std::string out = dir.file(std::string(existed ? "older." : "new.") + GetParam());
        if (existed)
            testfiles::write_file(out, std::string("older"));
        testfiles::RunLimits limits;
        limits.seconds = 60;
        limits.file_size = kLimit;
        const RunResult run = testfiles::run_xelpor({frame, "--export=" + out}, limits);
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_EQ(testfiles::lines_starting_with(run.err, {"xelpor:", "PNG", "JPG", "SVG"}),
                  "xelpor: cannot export \"" + out + "\": File too large\n")
            << run.err;
        // An older picture stays as it was.
        if (existed) {
            EXPECT_EQ(testfiles::read_file(out), "older");
        } else {
            EXPECT_EQ(fileSize(out), -1);
        }
        // The report of the frame came out whole before the export.
        EXPECT_NE(run.out.find("to convert the image."), std::string::npos) << run.out;
    }
}

INSTANTIATE_TEST_SUITE_P(Export, FileSizeLimit, ::testing::Values("png", "jpg", "svg"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

}  // namespace
