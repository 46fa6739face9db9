// Selection of the spots of one frame: the window N - 1 - delta < z <= N + delta, found by binary
// search in a sorted set and by a full walk in an unsorted one.
#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

#include "settings.h"
#include "spot_set.h"

namespace {

class SpotSelection : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved = settings;
        settings["spt:delta"] = "0";
    }
    void TearDown() override { settings = saved; }

    SettingsMap saved;
};

SpotRecord spot(double z, double intensity = 1.0) { return {z, intensity, 10.0 + z, 20.0 - z}; }

std::vector<double> zsOf(const std::vector<SpotRecord>& spots)
{
    std::vector<double> zs;
    for (const SpotRecord& s : spots)
        zs.push_back(s.z);
    return zs;
}

// The same spots as a set left in the order given and as a set sorted once.
struct TwoSets {
    SpotSet unsorted;
    SpotSet sorted;
};

TwoSets setsOf(const std::vector<double>& zs)
{
    TwoSets t;
    for (double z : zs) {
        t.unsorted.add(spot(z));
        t.sorted.add(spot(z));
    }
    t.sorted.sort();
    return t;
}

// Spots on and next to the ends of every window in the cases below, in no particular order.
const std::vector<double> kEdges = {12.0001, 7.9999, 12.0, 9.75, 11.0, 8.0, 9.25, 10.0, 9.0, 13.0,
                                    9.2501, 11.0001, 8.0001, 9.7499, 10.0001, 8.9999, 12.0, 11.0, 8.75, 10.25};

struct WindowCase {
    const char* delta;
    double frame;
    std::vector<double> expected;  // ascending
};

const WindowCase kWindows[] = {
    {"0", 12, {11.0001, 12.0, 12.0}},
    {"0", 13, {12.0001, 13.0}},
    {"0", 10, {9.2501, 9.25, 9.7499, 9.75, 10.0}},
    {"1", 10, {8.0001, 8.75, 8.9999, 9.0, 9.25, 9.2501, 9.7499, 9.75, 10.0, 10.0001, 10.25, 11.0, 11.0}},
    {"-0.25", 10, {9.2501, 9.7499, 9.75}},
    {"-0.5", 10, {}},
    {"-0.6", 10, {}},
    {"0", 100, {}},
    {"0", -5, {}},
    {"  2.5e-1 frames", 10, {8.9999, 9.0, 9.2501, 9.25, 9.7499, 9.75, 10.0, 10.0001, 10.25}},
};

}  // namespace

TEST_F(SpotSelection, WindowEndsAreOpenBelowAndClosedAbove)
{
    const TwoSets sets = setsOf(kEdges);
    for (const WindowCase& c : kWindows) {
        SCOPED_TRACE(testing::Message() << "delta " << c.delta << " frame " << c.frame);
        settings["spt:delta"] = c.delta;
        std::vector<double> expected = c.expected;
        std::sort(expected.begin(), expected.end());

        const std::vector<double> fromSorted = zsOf(spotsForFrame(sets.sorted, c.frame));
        EXPECT_EQ(fromSorted, expected);
        // The unsorted walk keeps the file order; as a collection it is the same.
        std::vector<double> fromUnsorted = zsOf(spotsForFrame(sets.unsorted, c.frame));
        std::sort(fromUnsorted.begin(), fromUnsorted.end());
        EXPECT_EQ(fromUnsorted, expected);
    }
}

TEST_F(SpotSelection, UnsortedSelectionKeepsTheFileOrder)
{
    const TwoSets sets = setsOf({10.0, 9.5, 3.0, 9.1, 11.0, 9.9});
    EXPECT_EQ(zsOf(spotsForFrame(sets.unsorted, 10)), (std::vector<double>{10.0, 9.5, 9.1, 9.9}));
    EXPECT_EQ(zsOf(spotsForFrame(sets.sorted, 10)), (std::vector<double>{9.1, 9.5, 9.9, 10.0}));
}

TEST_F(SpotSelection, AddClearsTheSortedFlagAndSortRestoresIt)
{
    SpotSet set;
    EXPECT_TRUE(set.sorted);
    set.add(spot(5));
    EXPECT_FALSE(set.sorted);
    set.add(spot(2));
    set.sort();
    EXPECT_TRUE(set.sorted);
    EXPECT_EQ(zsOf(set.records), (std::vector<double>{2, 5}));
    set.clear();
    EXPECT_TRUE(set.sorted);
    EXPECT_TRUE(set.records.empty());
}

TEST_F(SpotSelection, SortedAndUnsortedAgreeOnRandomSweeps)
{
    std::mt19937 rng(1234);
    // Whole and quarter frame numbers put many spots exactly on window ends.
    std::uniform_int_distribution<int> quarter(-8, 400);
    for (const char* delta : {"0", "0.25", "1", "-0.25", "3"}) {
        settings["spt:delta"] = delta;
        std::vector<double> zs;
        for (int i = 0; i < 3000; ++i)
            zs.push_back(quarter(rng) / 4.0 + (i % 7 == 0 ? 1e-9 : 0.0));
        const TwoSets sets = setsOf(zs);
        ASSERT_TRUE(std::is_sorted(sets.sorted.records.begin(), sets.sorted.records.end(),
                                   [](const SpotRecord& p, const SpotRecord& q) { return p.z < q.z; }));
        for (double frame = -3; frame <= 103; ++frame) {
            SCOPED_TRACE(testing::Message() << "delta " << delta << " frame " << frame);
            std::vector<double> a = zsOf(spotsForFrame(sets.sorted, frame));
            std::vector<double> b = zsOf(spotsForFrame(sets.unsorted, frame));
            std::sort(b.begin(), b.end());
            ASSERT_EQ(a, b);
        }
    }
}

TEST_F(SpotSelection, SpotsKeepTheirIntensityAndPosition)
{
    SpotSet set;
    set.add({9.5, 1234.5, 100.25, 50.75});
    set.sort();
    const std::vector<SpotRecord> out = spotsForFrame(set, 10);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].intensity, 1234.5);
    EXPECT_EQ(out[0].x, 100.25);
    EXPECT_EQ(out[0].y, 50.75);
}

TEST_F(SpotSelection, SpotsWithoutANumberForZSortLastAndBelongToNoFrame)
{
    // A NaN z must not break the sort (a comparison that is no strict order lets std::sort run
    // off the vector) nor the binary search.
    const double nan = std::nan("");
    std::vector<double> zs;
    for (int i = 0; i < 200; ++i)
        zs.push_back(i % 3 == 0 ? nan : (i * 37 % 50) / 2.0);
    const TwoSets sets = setsOf(zs);
    const std::vector<SpotRecord>& r = sets.sorted.records;
    const auto firstNan = std::find_if(r.begin(), r.end(), [](const SpotRecord& s) { return std::isnan(s.z); });
    EXPECT_TRUE(std::all_of(firstNan, r.end(), [](const SpotRecord& s) { return std::isnan(s.z); }));
    EXPECT_EQ(r.end() - firstNan, 67);
    for (double frame = 0; frame <= 26; ++frame) {
        SCOPED_TRACE(frame);
        std::vector<double> a = zsOf(spotsForFrame(sets.sorted, frame));
        std::vector<double> b = zsOf(spotsForFrame(sets.unsorted, frame));
        std::sort(b.begin(), b.end());
        EXPECT_EQ(a, b);
        EXPECT_TRUE(std::none_of(a.begin(), a.end(), [](double z) { return std::isnan(z); }));
    }
}

TEST_F(SpotSelection, EmptySetsSelectNothing)
{
    SpotSet set;
    EXPECT_TRUE(spotsForFrame(set, 10).empty());
    set.add(spot(9.5));
    set.clear();
    EXPECT_TRUE(spotsForFrame(set, 10).empty());
}
