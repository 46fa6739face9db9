// Eigen-decomposition of symmetric 2x2 matrices and the ellipse of a covariance.
#include <cmath>
#include <gtest/gtest.h>

#include "prediction_ellipse.h"

namespace {

// A symmetric 2x2 matrix, so the off-diagonal entry is stored once.
struct Matrix {
    double sxx, sxy, syy;
};

// Covers diagonals with the larger entry on either axis, ties, a near-tie off the diagonal, bad
// scaling, zero, indefinite ({1, 2, 1} has roots -1 and 3) and singular ({7, -7, 7} has 0 and 14)
// matrices.
const Matrix kMatrices[] = {
    {4, 0, 9},    {9, 0, 4},     {4, 0, 4},    {5, 1.5, 3},   {3, -2, 3},   {1, 2, 1},
    {2, 1e-9, 2}, {1e6, 3, 1},   {0, 0, 0},    {-1, 0.5, 2},  {7, -7, 7},   {0.01, 0.004, 0.02},
};

// The larger and smaller root of the characteristic polynomial, written out here.
double trueMinor(const Matrix& m)
{
    const double mean = (m.sxx + m.syy) / 2;
    // Half the gap between the roots; for {5, 1.5, 3} the mean is 4, half is hypot(1, 1.5) ≈ 1.803
    // and the minor root ≈ 2.197.
    const double half = std::hypot((m.sxx - m.syy) / 2, m.sxy);
    return mean - half;
}

double trueMajor(const Matrix& m)
{
    const double mean = (m.sxx + m.syy) / 2;
    const double half = std::hypot((m.sxx - m.syy) / 2, m.sxy);
    return mean + half;
}

// The 1 keeps the tolerance above zero for the zero matrix; for {1e6, 3, 1} the tolerance is about
// 1e-3.
double scaleOf(const Matrix& m) { return 1.0 + std::abs(m.sxx) + std::abs(m.syy) + std::abs(m.sxy); }

void expectEigenVector(const Matrix& m, double value, Direction2 v)
{
    EXPECT_NEAR(std::hypot(v.x, v.y), 1.0, 1e-12);
    const double tol = 1e-9 * scaleOf(m);
    // Checks M v = value v row by row.
    EXPECT_NEAR(m.sxx * v.x + m.sxy * v.y, value * v.x, tol);
    EXPECT_NEAR(m.sxy * v.x + m.syy * v.y, value * v.y, tol);
}

}  // namespace

TEST(PredictionEllipse, EigenSystemGivesBothValuesWithTheirUnitVectors)
{
    for (const Matrix& m : kMatrices) {
        SCOPED_TRACE(testing::Message() << m.sxx << " " << m.sxy << " " << m.syy);
        const EigenSystem2x2 e = eigenSystem2x2(m.sxx, m.sxy, m.syy);
        const double tol = 1e-9 * scaleOf(m);
        EXPECT_NEAR(e.minor, trueMinor(m), tol);
        EXPECT_NEAR(e.major, trueMajor(m), tol);
        EXPECT_LE(e.minor, e.major);
        expectEigenVector(m, e.minor, e.minorVector);
        expectEigenVector(m, e.major, e.majorVector);
        EXPECT_NEAR(e.minorVector.x * e.majorVector.x + e.minorVector.y * e.majorVector.y, 0.0, 1e-12);

        const EigenValues2x2 v = eigenValues2x2(m.sxx, m.sxy, m.syy);
        EXPECT_NEAR(v.minor, trueMinor(m), tol);
        EXPECT_NEAR(v.major, trueMajor(m), tol);
    }
}

TEST(PredictionEllipse, TiesAndDiagonalsKeepTheXAxisAsMinorDirection)
{
    const EigenSystem2x2 tie = eigenSystem2x2(4, 0, 4);
    EXPECT_EQ(tie.minorVector.x, 1.0);
    EXPECT_EQ(tie.minorVector.y, 0.0);
    const EigenSystem2x2 tall = eigenSystem2x2(9, 0, 4);
    EXPECT_EQ(tall.minor, 4.0);
    EXPECT_EQ(tall.minorVector.x, 0.0);
    EXPECT_EQ(tall.minorVector.y, 1.0);
}

TEST(PredictionEllipse, EllipseAxesAreScaledRootsWithTheVarianceFloor)
{
    struct Case {
        Matrix m;
        double scale;
        double a, b, angle;
    };
    // Ninety degrees within the 1e-5 tolerance, as the truncated pi only shifts it by about 1e-7.
    const double ninety = std::atan2(1.0f, 0.0f) * 180.0 / 3.14159265;
    const Case cases[] = {
        {{4, 0, 9}, 2, 4, 6, 0},
        {{9, 0, 4}, 2, 4, 6, ninety},
        {{0, 0, 1}, 3, 0.03, 3, 0},
        {{-5, 0, -1}, 1, 0.01, 0.01, 0},
        {{5e-5, 0, 1}, 1, 0.01, 1, 0},  // below the floor of 1e-4
        // 45 degrees: minor along (1, -1), major along (1, 1).
        {{3, 2, 3}, 1, 1, std::sqrt(5.0), -45},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.m.sxx << " " << c.m.sxy << " " << c.m.syy);
        // Argument order here is (scale, sxx, syy, sxy), unlike eigenSystem2x2's (sxx, sxy, syy);
        // a comes from the minor root and b from the major, floored at 1e-4, so {0, 0, 1} at scale
        // 3 gives 3 * sqrt(1e-4) = 0.03.
        const EllipseAxes e = ellipseFromCovariance(c.scale, c.m.sxx, c.m.syy, c.m.sxy);
        EXPECT_NEAR(e.a, c.a, 1e-9);
        EXPECT_NEAR(e.b, c.b, 1e-9);
        // An axis has no direction, so angles a half turn apart count as equal.
        EXPECT_NEAR(std::remainder(e.angle - c.angle, 180.0), 0.0, 1e-5);
    }
}
