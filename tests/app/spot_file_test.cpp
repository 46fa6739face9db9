/*
 * Writes spot files into a temporary folder, reads them with readSpotFile and checks the SpotSet
 * it returns. Every set must be marked sorted with records in ascending z. Readable input must
 * print nothing on the error stream. An unreadable path gives an empty set and a single error line
 * naming it. The case table encodes the reading rules: the first four numbers of a line are taken
 * and x and y are shifted down by 0.5. Lines with fewer than four words give no spot, and a word
 * that does not convert reads as 0.
 */
#include <QString>
#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "capture.h"
#include "spot_file.h"
#include "test_files.h"
#include "text_lines.h"

using namespace testfiles;

namespace {

struct Spot {
    double x, y, z, intensity;
};

struct SpotCase {
    const char* name;
    std::string content;
    std::vector<Spot> want;  // in ascending z
};

// Worked numbers: "1024.5 980.25 12.3 5821" gives x 1024.0 and y 979.75. "1,5 2 3x 1e999" gives x
// -0.5 (0 less 0.5), y 1.5, z 0 and intensity 0. "# x y z I" has five words, so it is read as a
// spot of zeros.
const SpotCase kCases[] = {
    {"seven numbers: the first four are read", "1024.5 980.25 12.3 5821 1 -2 3\n", {{1024.0, 979.75, 12.3, 5821}}},
    {"three numbers are no spot", "1 2 3\n10 20 3 40\n", {{9.5, 19.5, 3, 40}}},
    {"descending z is stored ascending", "1 1 30 1\n2 2 20 2\n3 3 10 3\n4 4 -1.5 4\n",
     {{3.5, 3.5, -1.5, 4}, {2.5, 2.5, 10, 3}, {1.5, 1.5, 20, 2}, {0.5, 0.5, 30, 1}}},
    {"an empty file", "", {}},
    {"blank lines, tabs, CR LF, no final newline", "\n   \n\t5\t6\t7\t8\r\n  9 10 11 12", {{4.5, 5.5, 7, 8}, {8.5, 9.5, 11, 12}}},
    {"short comment lines are skipped, long ones read as 0", "# spots\n# x y z I\n1 2 3 4\n",
     {{-0.5, -0.5, 0, 0}, {0.5, 1.5, 3, 4}}},
    {"numbers that do not convert read as 0", "1,5 2 3x 1e999 9\n", {{-0.5, 1.5, 0, 0}}},
};

TEST(SpotFile, ReadsTheCases)
{
    TempDir dir;
    for (const SpotCase& c : kCases) {
        // The same path is rewritten for each case, so each read sees only that case's content.
        const std::string path = dir.file("SPOT.XDS");
        write_file(path, c.content);
        CaptureFd err(2);
        const SpotSet set = readSpotFile(QString::fromStdString(path));
        EXPECT_EQ(err.text(), "") << c.name;
        EXPECT_TRUE(set.sorted) << c.name;
        ASSERT_EQ(set.records.size(), c.want.size()) << c.name;
        for (size_t i = 0; i < c.want.size(); ++i) {
            SCOPED_TRACE(std::string(c.name) + ", spot " + std::to_string(i));
            EXPECT_DOUBLE_EQ(set.records[i].x, c.want[i].x);
            EXPECT_DOUBLE_EQ(set.records[i].y, c.want[i].y);
            EXPECT_DOUBLE_EQ(set.records[i].z, c.want[i].z);
            EXPECT_DOUBLE_EQ(set.records[i].intensity, c.want[i].intensity);
        }
    }
}

TEST(SpotFile, ManySpotsComeOutSortedAndComplete)
{
    TempDir dir;
    const std::string path = dir.file("SPOT.XDS");
    // Several megabytes, so lines straddle the reader's block boundaries; one spot line is
    // padded to the longest a line may be, more than a block.
    const int n = 100000, padded = 4321;
    std::string content;
    // 7919 shares no factor with 100000, so (i * 7919) % n hits every z from 0 to n-1 once; for
    // example, i = 1 gives 7919 and i = 2 gives 15838.
    for (int i = 0; i < n; ++i) {  // z in a scrambled order, each spot's intensity = its z
        const std::string z = std::to_string((i * 7919) % n);
        const std::string start = "1 1 " + z, end = z + " 0 0 0";
        // start, padding and end together make exactly LineReader::kLongestLine characters before
        // the newline.
        const size_t padding = LineReader::kLongestLine - start.size() - end.size();
        content += start + (i == padded ? std::string(padding, ' ') : " ") + end + "\n";
    }
    write_file(path, content);
    const SpotSet set = readSpotFile(QString::fromStdString(path));
    ASSERT_EQ(set.records.size(), size_t(n));
    int wrong = 0;
    for (int i = 0; i < n; ++i)
        wrong += set.records[i].z != i || set.records[i].intensity != i;
    EXPECT_EQ(wrong, 0);
}

TEST(SpotFile, UnreadableFilesGiveAnEmptySetAndSayWhy)
{
    TempDir dir;
    // Two paths that cannot be read: a file under a folder that does not exist, and the temporary
    // folder itself.
    for (const std::string& path : {dir.file("x1/SPOT.XDS"), dir.path()}) {
        CaptureFd err(2);
        const SpotSet set = readSpotFile(QString::fromStdString(path));
        const std::string message = err.text();
        EXPECT_TRUE(set.records.empty());
        EXPECT_TRUE(set.sorted);
        EXPECT_NE(message.find("cannot open spot file \"" + path + "\""), std::string::npos) << message;
        EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 1) << message;
    }
}

}  // namespace
