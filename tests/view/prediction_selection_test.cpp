// Selection of predicted reflections for one frame: thresholds, partiality, opacity and the ellipse
// cut from a 3-D profile. Expected values come from closed-form formulas written out here.
#include <cmath>
#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

#include "prediction_set.h"
#include "settings.h"

namespace {

// Default texts for every ellipse threshold. apply writes them into the process-wide settings
// before each case, so every case starts from the same selection whatever earlier tests left in
// the map.
const std::vector<std::pair<std::string, std::string>> kDefaults = {
    {"ell:min-area", "0.50"}, {"ell:min-corr", "0.02"}, {"ell:min-pabs", "0.0025"},
    {"ell:min-pfix", "0.0100"}, {"ell:min-prel", "0.0050"}, {"ell:min-tlcc", "0.00"},
    {"ell:max-tlcc", "1.00"}, {"ell:min-zeta", "0.10"}, {"ell:set-conf", "3"},
};

using Overrides = std::vector<std::pair<std::string, std::string>>;

// predictionsForFrame takes its thresholds from the global settings map, which these tests change.
// The fixture saves that map and restores it afterwards, so no test leaks thresholds into another.
class PredictionSelection : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Saved before apply runs, so TearDown brings back the caller's map and not the defaults.
        saved = settings;
        apply({});
    }
    void TearDown() override { settings = saved; }

    // All defaults are rewritten first, so one case's overrides never carry into the next.
    // Overrides come last and replace the default for their key.
    static void apply(const Overrides& overrides)
    {
        for (const auto& kv : kDefaults)
            settings[kv.first] = kv.second;
        for (const auto& kv : overrides)
            settings[kv.first] = kv.second;
    }

    SettingsMap saved;
};

const double kFrame = 10.0;
const double kSqrt2 = std::sqrt(2.0);
// Degrees per radian, built from pi cut to nine digits. Axis-aligned angles are held to 1e-9, so
// expected angles use this same factor: float atan2(1, 0) times it gives 90.0000026, not 90.
const double kRad = 180.0 / 3.14159265;

// Share of a Gaussian in z (mean z, deviation sigma) that falls in [n - 1, n], written as half an
// erf difference. Example: z = 9.5, sigma = 1 gives erf(0.3536) ≈ 0.3829.
double pabsOf(double z, double sigma, double n = kFrame)
{
    const double w = sigma * kSqrt2;
    return 0.5 * (std::erf((n - z) / w) - std::erf((n - 1 - z) / w));
}

// Divides by the share a record centred on the frame would get, erf(0.5 / (sigma·√2)). So z = n -
// 0.5 gives prel 1, and z = n + 1.5 gives about 0.158. With sigma 0 the divisor is erf(inf) = 1,
// and pabs is 1 for z strictly inside the frame and 0 outside it.
double prelOf(double z, double sigma, double n = kFrame) { return pabsOf(z, sigma, n) / std::erf(0.5 / (sigma * kSqrt2)); }

// A record with no profile: the covariance fields are left as constructed. Index, position,
// ellipse, resolution and flag are fixed values, so the copy checks can compare them after
// selection.
PredictionRecord plain(double z, double sigma = 1.0, double zeta = 0.5)
{
    PredictionRecord r;
    r.h = 1;
    r.k = -2;
    r.l = 3;
    r.x = 100.25;
    r.y = 200.75;
    r.z = z;
    r.a = 3.0;
    r.b = 2.0;
    r.angle = 30.0;
    r.sigmaZ = sigma;
    r.zeta = zeta;
    r.resolution = 1.8;
    r.flag = 7;
    return r;
}

// Fills the six entries of the x, y, z covariance that the ellipse cut reads; szz > 0 marks a
// record as having a profile.
PredictionRecord withProfile(PredictionRecord r, double sxx, double syy, double szz, double sxy = 0, double sxz = 0,
                             double syz = 0)
{
    r.sxx = sxx;
    r.syy = syy;
    r.szz = szz;
    r.sxy = sxy;
    r.sxz = sxz;
    r.syz = syz;
    return r;
}

// When kept is false the output must be empty and the other fields are not looked at.
struct Expected {
    bool kept;
    double alpha;
    double x, y, a, b, angle;
};

Expected dropped() { return {false, 0, 0, 0, 0, 0, 0}; }

// The record's own ellipse, at the given opacity.
Expected keptAsIs(const PredictionRecord& r, double alpha) { return {true, alpha, r.x, r.y, r.a, r.b, r.angle}; }

// overrides go on top of the defaults for this case only.
struct Case {
    const char* name;
    Overrides overrides;
    PredictionRecord record;
    Expected expected;
};

std::vector<Case> cases()
{
    const double n = kFrame;
    std::vector<Case> c;
    // Centred on the frame, prel is 1, so the opacity sqrt(prel) is 1.
    const PredictionRecord centred = plain(n - 0.5);
    c.push_back({"centred on the frame is fully opaque", {}, centred, keptAsIs(centred, 1.0)});
    const PredictionRecord late = plain(n + 1.5);
    // With the default tlcc range 0..1 the opacity is sqrt(prel): 0.158 gives about 0.398.
    c.push_back({"z = N + 1.5", {}, late, keptAsIs(late, std::sqrt(prelOf(n + 1.5, 1.0)))});
    const PredictionRecord later = plain(n + 2.5);
    // prel ≈ 0.0156 passes min-prel 0.005 and min-pfix 0.01, and pabs ≈ 0.006 passes min-pabs
    // 0.0025.
    c.push_back({"z = N + 2.5 is still drawn", {}, later, keptAsIs(later, std::sqrt(prelOf(n + 2.5, 1.0)))});
    // pabs = Φ(4.5) − Φ(3.5) ≈ 0.0002, below min-pabs 0.0025.
    c.push_back({"z = N - 4.5 is far below the thresholds", {}, plain(n - 4.5), dropped()});
    // With every threshold at 0 even a reflection far from the frame stays, fully transparent.
    const PredictionRecord far = plain(n + 40);
    // Both erf terms are exactly −1 in double, so pabs = 0. Since 0 ≥ 0 passes every zero
    // threshold, the record is kept with opacity 0.
    c.push_back({"far record with zero thresholds",
                 {{"ell:min-pabs", "0"}, {"ell:min-prel", "0"}, {"ell:min-pfix", "0"}},
                 far,
                 keptAsIs(far, 0.0)});
    const PredictionRecord farBelow = plain(n - 40);
    c.push_back({"far record below with zero thresholds",
                 {{"ell:min-pabs", "0"}, {"ell:min-prel", "0"}, {"ell:min-pfix", "0"}},
                 farBelow,
                 keptAsIs(farBelow, 0.0)});

    // prel between min-prel and min-pfix: only records with a profile survive.
    const double zMid = n + 2.7;
    // At z = N + 2.7, prel lies between min-prel and min-pfix, so only the min-pfix test can drop
    // the record.
    c.push_back({"prel below min-pfix without a profile", {}, plain(zMid), dropped()});
    {
        const PredictionRecord r = withProfile(plain(zMid), 4, 4, 4);
        const double d = n - 0.5 - zMid;
        // d = 9.5 − 12.7 = −3.2 and K = 3, so Q = 1 − (3.2/3)²/4 ≈ 0.716 and m ≈ 2.54. Since cxx =
        // cyy = 4, both semi-axes are 2m ≈ 5.08.
        const double m = std::sqrt(1 - (d / 3) * (d / 3) / 4) * 3;
        c.push_back({"prel below min-pfix with a profile", {}, r,
                     {true, std::sqrt(prelOf(zMid, 1.0)), r.x, r.y, 2 * m, 2 * m, 0.0}});
    }
    {
        // A negative szz takes neither the profile path nor the min-pfix test.
        const PredictionRecord r = withProfile(plain(zMid), 4, 4, -1);
        c.push_back({"negative szz skips min-pfix", {}, r, keptAsIs(r, std::sqrt(prelOf(zMid, 1.0)))});
    }

    // Zeta.
    c.push_back({"zeta below min-zeta", {}, plain(n - 0.5, 1.0, 0.05), dropped()});
    const PredictionRecord zetaEqual = plain(n - 0.5, 1.0, 0.5);
    // A zeta equal to min-zeta stays, so only a zeta strictly below the limit drops the record.
    c.push_back({"zeta equal to min-zeta", {{"ell:min-zeta", "0.5"}}, zetaEqual, keptAsIs(zetaEqual, 1.0)});
    const PredictionRecord zetaNan = plain(n - 0.5, 1.0, std::nan(""));
    // A NaN zeta compares false, so it passes the zeta test.
    c.push_back({"zeta NaN never fails", {}, zetaNan, keptAsIs(zetaNan, 1.0)});

    // Strict thresholds at exactly representable values. sigmaZ = 0 and z inside the frame give
    // pabs = prel = 1 exactly.
    const PredictionRecord sharp = plain(n - 0.25, 0.0);
    // sigmaZ 0 with z 0.25 inside the frame: both erf arguments are infinite, so pabs = prel = 1
    // exactly.
    c.push_back({"sigmaZ 0 inside the frame", {}, sharp, keptAsIs(sharp, 1.0)});
    // At z = N + 0.25 both erf arguments are −inf, so pabs = 0.
    c.push_back({"sigmaZ 0 outside the frame", {}, plain(n + 0.25, 0.0), dropped()});
    // Each limit set to exactly 1 keeps the record, and 1.0000001 drops it, so every comparison is
    // "at least".
    c.push_back({"pabs equal to min-pabs", {{"ell:min-pabs", "1"}}, sharp, keptAsIs(sharp, 1.0)});
    c.push_back({"pabs just below min-pabs", {{"ell:min-pabs", "1.0000001"}}, sharp, dropped()});
    c.push_back({"prel equal to min-prel", {{"ell:min-prel", "1"}}, sharp, keptAsIs(sharp, 1.0)});
    c.push_back({"prel just below min-prel", {{"ell:min-prel", "1.0000001"}}, sharp, dropped()});
    c.push_back({"prel equal to min-pfix", {{"ell:min-pfix", "1"}}, sharp, keptAsIs(sharp, 1.0)});
    c.push_back({"prel just below min-pfix", {{"ell:min-pfix", "1.0000001"}}, sharp, dropped()});
    {
        // d = 1, K = 2, szz = 1: Q = 0.75 exactly.
        const PredictionRecord r = withProfile(plain(n - 1.5), 1, 1, 1);
        // Q = 0.75 and K = 2 give m = √0.75 · 2 ≈ 1.732. With cxx = cyy = 1 both semi-axes equal
        // m.
        const double m = std::sqrt(0.75) * 2;
        c.push_back({"Q equal to min-corr", {{"ell:set-conf", "2"}, {"ell:min-corr", "0.75"}}, r,
                     {true, std::sqrt(prelOf(n - 1.5, 1.0)), r.x, r.y, m, m, 0.0}});
        c.push_back({"Q just below min-corr", {{"ell:set-conf", "2"}, {"ell:min-corr", "0.7500001"}}, r, dropped()});
    }
    {
        // Centred (Q = 1), K = 2: semi-axes 2 and 4, area 8.
        const PredictionRecord r = withProfile(plain(n - 0.5), 1, 4, 2);
        // The area compared with min-area is a·b = 2·4 = 8, with no factor of pi.
        c.push_back({"area equal to min-area", {{"ell:set-conf", "2"}, {"ell:min-area", "8"}}, r,
                     {true, 1.0, r.x, r.y, 2.0, 4.0, 0.0}});
        c.push_back({"area just below min-area", {{"ell:set-conf", "2"}, {"ell:min-area", "8.000001"}}, r, dropped()});
    }

    // Angles with cxy = 0, centred so that m = K = 3.
    {
        const PredictionRecord r = withProfile(plain(n - 0.5), 9, 4, 1);
        const double angle = std::atan2(1.0f, 0.0f) * kRad;
        // cxx 9 > cyy 4, so the minor axis lies along y: a = 2·3 = 6 at 90 degrees, b = 3·3 = 9.
        c.push_back({"cyy < cxx turns the a axis to 90 degrees", {}, r, {true, 1.0, r.x, r.y, 6.0, 9.0, angle}});
    }
    {
        const PredictionRecord r = withProfile(plain(n - 0.5), 4, 9, 1);
        c.push_back({"cyy > cxx keeps angle 0", {}, r, {true, 1.0, r.x, r.y, 6.0, 9.0, 0.0}});
    }
    {
        const PredictionRecord r = withProfile(plain(n - 0.5), 4, 4, 1);
        // Equal variances give a circle of radius 6, and its angle stays 0.
        c.push_back({"cyy = cxx keeps angle 0", {}, r, {true, 1.0, r.x, r.y, 6.0, 6.0, 0.0}});
    }
    {
        // sxz^2 / szz = sxx: zero conditional variance in x, floored at 1e-4 before the root.
        const PredictionRecord r = withProfile(plain(n - 0.5), 4, 9, 4, 0, 4, 0);
        // cxx = 4 − 16/4 = 0 is raised to 1e-4, so a = 0.01·3 = 0.03 and b = 3·3 = 9. min-area is
        // 0 here so the record stays.
        c.push_back({"zero conditional variance", {{"ell:min-area", "0"}}, r, {true, 1.0, r.x, r.y, 0.01 * 3, 9.0, 0.0}});
        // The area 0.03·9 = 0.27 is below the default min-area 0.5.
        c.push_back({"flat ellipse below min-area", {}, r, dropped()});
    }
    {
        const PredictionRecord r = withProfile(plain(n - 0.5), 1, 9, 4, 0, 4, 0);  // cxx = -3
        // A negative conditional variance is raised to the same 1e-4 floor as zero.
        c.push_back({"negative conditional variance", {{"ell:min-area", "0"}}, r, {true, 1.0, r.x, r.y, 0.01 * 3, 9.0, 0.0}});
    }
    {
        // Off the centre plane with correlated x, y and z: the centre moves by d * s_z / szz and the
        // conditional covariance is rotated.
        const PredictionRecord r = withProfile(plain(n + 0.1), 5, 3, 2, 1.5, 0.8, -0.6);
        // d = −0.6, so q = 1 − 0.04/2 = 0.98, and cxx = 4.68, cyy = 2.82, cxy = 1.74. The centre
        // moves by (−0.24, 0.18).
        const double d = n - 0.5 - r.z;
        const double q = 1 - (d / 3) * (d / 3) / r.szz;
        const double m = std::sqrt(q) * 3;
        const double cxx = r.sxx - r.sxz * r.sxz / r.szz;
        const double cyy = r.syy - r.syz * r.syz / r.szz;
        const double cxy = r.sxy - r.sxz * r.syz / r.szz;
        const double root = std::sqrt((cxx - cyy) * (cxx - cyy) + 4 * cxy * cxy);
        const double lmin = (cxx + cyy - root) / 2;
        const double lmax = (cxx + cyy + root) / 2;
        // The minor eigenvector is (cxy, lmin - cxx).
        const double angle = std::atan2(lmin - cxx, cxy) * 180.0 / std::acos(-1.0);
        c.push_back({"rotated conditional ellipse", {}, r,
                     {true, std::sqrt(prelOf(r.z, 1.0)), r.x + d * r.sxz / r.szz, r.y + d * r.syz / r.szz,
                      std::sqrt(lmin) * m, std::sqrt(lmax) * m, angle}});
    }

    // Opacity mapping.
    const double p25z = n - 0.5 + 1.2;  // prel about 0.516
    // prel ≈ 0.516, so sqrt(prel) ≈ 0.718.
    const double p25 = prelOf(p25z, 1.0);
    const PredictionRecord mid = plain(p25z);
    // Float constants, because thresholds are read as floats and widened. The opacity is
    // sqrt(prel)·(high − low) + low, so prel 1 gives 0.9f.
    c.push_back({"tlcc 0.2..0.9 maps prel 1", {{"ell:min-tlcc", "0.2"}, {"ell:max-tlcc", "0.9"}}, centred,
                 keptAsIs(centred, 1.0 * (0.9f - 0.2f) + 0.2f)});
    c.push_back({"tlcc 0.2..0.9 maps prel below 1", {{"ell:min-tlcc", "0.2"}, {"ell:max-tlcc", "0.9"}}, mid,
                 keptAsIs(mid, std::sqrt(p25) * (0.9f - 0.2f) + 0.2f)});
    // A low end above 1 or a high end below the low end drops the mapping, and the opacity stays
    // sqrt(prel).
    c.push_back({"tlcc low above 1 is ignored", {{"ell:min-tlcc", "1.5"}, {"ell:max-tlcc", "2"}}, mid,
                 keptAsIs(mid, std::sqrt(p25))});
    c.push_back({"tlcc high below low is ignored", {{"ell:min-tlcc", "0.5"}, {"ell:max-tlcc", "0.4"}}, mid,
                 keptAsIs(mid, std::sqrt(p25))});
    // high − low = 0 leaves only low = 1, whatever prel is.
    c.push_back({"tlcc 1..1 makes every record opaque", {{"ell:min-tlcc", "1"}, {"ell:max-tlcc", "1"}}, mid,
                 keptAsIs(mid, 1.0)});
    return c;
}

}  // namespace

// Pins the reference formulas to fixed numbers, so the case table rests on known values and not
// only on agreement with the selection.
TEST_F(PredictionSelection, ReferenceFormulasMatchTheKnownValues)
{
    EXPECT_NEAR(pabsOf(kFrame - 0.5, 1.0), 0.3829, 1e-4);
    EXPECT_NEAR(prelOf(kFrame + 1.5, 1.0), 0.158, 5e-4);
    EXPECT_NEAR(std::sqrt(prelOf(kFrame + 1.5, 1.0)), 0.398, 5e-4);
    EXPECT_NEAR(prelOf(kFrame + 2.5, 1.0), 0.0156, 1e-4);
    // zMid must sit between min-prel and min-pfix while its pabs passes min-pabs, or the pfix
    // cases would test something else.
    EXPECT_GT(prelOf(kFrame + 2.7, 1.0), 0.005);
    EXPECT_LT(prelOf(kFrame + 2.7, 1.0), 0.01);
    EXPECT_GE(pabsOf(kFrame + 2.7, 1.0), 0.0025);
    // The expected 90-degree angle is float atan2 times the cut-pi factor, not exactly 90.
    EXPECT_NEAR(std::atan2(1.0f, 0.0f) * kRad, 90.0000026, 1e-6);
}

TEST_F(PredictionSelection, EachRecordIsKeptOrDroppedWithItsOpacityAndEllipse)
{
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        // apply first restores every default, so only this case's overrides are in force.
        apply(c.overrides);
        // A fresh set with one record: "kept" means exactly one output record.
        PredictionSet set;
        set.add(c.record);
        const std::vector<PredictionRecord> out = predictionsForFrame(set, kFrame);
        // ASSERT ends the whole test on a size mismatch, so out[0] is never read from an empty
        // result.
        ASSERT_EQ(out.size(), c.expected.kept ? 1u : 0u);
        if (!c.expected.kept)
            continue;
        const PredictionRecord& r = out[0];
        EXPECT_NEAR(r.alpha, c.expected.alpha, 1e-6);
        EXPECT_NEAR(r.x, c.expected.x, 1e-9);
        EXPECT_NEAR(r.y, c.expected.y, 1e-9);
        EXPECT_NEAR(r.a, c.expected.a, 1e-6);
        EXPECT_NEAR(r.b, c.expected.b, 1e-6);
        // An ellipse's direction is only defined up to half a turn.
        const double turn = std::remainder(r.angle - c.expected.angle, 180.0);
        EXPECT_NEAR(turn, 0.0, 1e-4) << r.angle << " vs " << c.expected.angle;
        // With no profile, or a zero conditional cxy, the angle is not rotated and must match to
        // 1e-9 rather than only up to a half turn.
        const bool axisAligned =
            c.record.szz <= 0 || c.record.sxy - c.record.sxz * c.record.syz / c.record.szz == 0;
        if (axisAligned) {
            EXPECT_NEAR(r.angle, c.expected.angle, 1e-9);
        }
        // Everything else is copied unchanged.
        EXPECT_EQ(r.h, c.record.h);
        EXPECT_EQ(r.k, c.record.k);
        EXPECT_EQ(r.l, c.record.l);
        EXPECT_EQ(r.z, c.record.z);
        EXPECT_EQ(r.sigmaZ, c.record.sigmaZ);
        EXPECT_EQ(r.resolution, c.record.resolution);
        EXPECT_EQ(r.flag, c.record.flag);
        EXPECT_EQ(r.sxx, c.record.sxx);
        EXPECT_EQ(r.szz, c.record.szz);
        EXPECT_EQ(r.syz, c.record.syz);
    }
}

TEST_F(PredictionSelection, KeepsTheSetOrderAndLeavesOtherFramesOut)
{
    PredictionSet set;
    // 9.5, 8.7, 10.2, 9.1 and 11.4 pass the default thresholds (11.4 has prel ≈ 0.19). 30, −3 and
    // 100 fall far below min-pabs.
    const double zs[] = {9.5, 30.0, 8.7, 10.2, -3.0, 9.1, 11.4, 100.0};
    for (int i = 0; i < 8; ++i) {
        PredictionRecord r = plain(zs[i]);
        r.h = i;
        set.add(r);
    }
    const std::vector<PredictionRecord> out = predictionsForFrame(set, kFrame);
    std::vector<int> kept;
    for (const PredictionRecord& r : out)
        kept.push_back(r.h);
    // Kept records come out in the set's order, not sorted by z.
    EXPECT_EQ(kept, (std::vector<int>{0, 2, 3, 5, 6}));
    // The set itself keeps its records as loaded.
    ASSERT_EQ(set.records.size(), 8u);
    // Opacity is written only on the returned copies; the stored records keep alpha 0.
    for (const PredictionRecord& r : set.records)
        EXPECT_EQ(r.alpha, 0.0);
}

TEST_F(PredictionSelection, FarRecordsAgreeWithTheFullFormulaAcrossTheSweep)
{
    // Every threshold at 0: each record is kept and its opacity is exactly sqrt(prel), also far
    // from the frame where the Gaussian's share is 0 or a tiny number.
    apply({{"ell:min-pabs", "0"}, {"ell:min-prel", "0"}, {"ell:min-pfix", "0"}});
    PredictionSet set;
    // About 163 z values for each of three sigmas, running from well below the frame to well above
    // it.
    for (double z = -20; z <= 40; z += 0.37)
        for (double sigma : {0.3, 1.0, 2.5})
            set.add(plain(z, sigma));
    const std::vector<PredictionRecord> out = predictionsForFrame(set, kFrame);
    ASSERT_EQ(out.size(), set.records.size());
    for (size_t i = 0; i < out.size(); ++i) {
        SCOPED_TRACE(i);
        // EXPECT_EQ, not NEAR: the opacity must equal sqrt(prelOf) to the last bit, including far
        // records where pabs is 0 or tiny.
        EXPECT_EQ(out[i].alpha, std::sqrt(prelOf(set.records[i].z, set.records[i].sigmaZ)));
    }
}

TEST_F(PredictionSelection, EmptySetIgnoresUnreadableSettings)
{
    // Texts no reader can convert: with no records the result is still empty and nothing fails.
    settings["ell:min-area"] = "not a number";
    settings["ell:set-conf"] = "";
    EXPECT_TRUE(predictionsForFrame(PredictionSet(), kFrame).empty());
}

// Without its key a threshold is its default text read as a setting, so that a caller that never
// wrote the defaults selects what the program selects. A zeta right at the default lower limit
// tells a float-read 0.10 from the double 0.10.
TEST_F(PredictionSelection, ARemovedThresholdActsAsItsDefault)
{
    PredictionSet set;
    // The double 0.1 lies below 0.1f widened, so this record is dropped when min-zeta is read as a
    // float.
    set.add(plain(kFrame - 0.5, 1.0, 0.1));
    // Its prel ≈ 0.0156 puts it near min-prel and min-pfix.
    set.add(plain(kFrame + 2.5));
    // A profile record, so min-corr, min-area and set-conf also take part.
    set.add(withProfile(plain(kFrame - 0.5), 4.0, 3.0, 1.0, 0.5, 0.2, 0.1));
    const std::vector<PredictionRecord> withDefaults = predictionsForFrame(set, kFrame);
    for (const auto& [key, value] : kDefaults) {
        SCOPED_TRACE(key);
        settings.erase(key);
        const std::vector<PredictionRecord> out = predictionsForFrame(set, kFrame);
        // Restored before the asserts, so the next key starts from the full defaults even if this
        // one fails.
        settings[key] = value;
        ASSERT_EQ(out.size(), withDefaults.size());
        for (size_t i = 0; i < out.size(); ++i) {
            EXPECT_EQ(out[i].z, withDefaults[i].z);
            EXPECT_EQ(out[i].alpha, withDefaults[i].alpha);
            EXPECT_EQ(out[i].a, withDefaults[i].a);
        }
    }
}

TEST_F(PredictionSelection, ClearEmptiesTheSet)
{
    PredictionSet set;
    set.add(plain(9.5));
    set.add(plain(9.6));
    EXPECT_EQ(set.records.size(), 2u);
    // After clear nothing is left to select.
    set.clear();
    EXPECT_TRUE(set.records.empty());
    EXPECT_TRUE(predictionsForFrame(set, kFrame).empty());
}
