/*
 * Decomposes a symmetric 2x2 covariance by a single Jacobi rotation, or in closed form, and turns
 * it into an ellipse. ellipseFromCovariance calls eigenSystem2x2, scales the square roots of the
 * floored eigenvalues, and takes the angle from the minor eigenvector.
 */
#include "prediction_ellipse.h"

#include <algorithm>
#include <cmath>

EigenSystem2x2 eigenSystem2x2(double sxx, double sxy, double syy)
{
    double c = 1.0;
    double s = 0.0;
    // With sxy zero the matrix is already diagonal, so c = 1 and s = 0 leave sxx along x and syy
    // along y.
    if (sxy != 0.0) {
        const double theta = (syy - sxx) / (2.0 * sxy);
        const double root = std::sqrt(theta * theta + 1.0);
        // The smaller-magnitude root of t² + 2θt − 1 = 0. For sxx = syy = 2 and sxy = 1, θ = 0 and
        // t = 1, so c = s ≈ 0.707.
        const double t = theta >= 0.0 ? 1.0 / (theta + root) : 1.0 / (theta - root);
        c = 1.0 / std::sqrt(t * t + 1.0);
        s = t * c;
    }
    // Continuing that example, l1 = 1 along (0.707, −0.707) and l2 = 3 along (0.707, 0.707).
    const double l1 = sxx * c * c + syy * s * s - 2.0 * sxy * c * s;  // along (c, -s)
    const double l2 = syy * c * c + sxx * s * s + 2.0 * sxy * c * s;  // along (s, c)
    EigenSystem2x2 e;
    if (l2 < l1) {
        e.minor = l2;
        e.minorVector = {s, c};
        e.major = l1;
        e.majorVector = {c, -s};
    } else {
        e.minor = l1;
        e.minorVector = {c, -s};
        e.major = l2;
        e.majorVector = {s, c};
    }
    return e;
}

EigenValues2x2 eigenValues2x2(double sxx, double sxy, double syy)
{
    const double r = std::sqrt((sxx - syy) * (sxx - syy) + 4.0 * sxy * sxy);
    return {(sxx + syy - r) / 2.0, (sxx + syy + r) / 2.0};
}

EllipseAxes ellipseFromCovariance(double scale, double sxx, double syy, double sxy)
{
    const EigenSystem2x2 e = eigenSystem2x2(sxx, sxy, syy);
    EllipseAxes ellipse;
    ellipse.a = std::sqrt(std::max(1e-4, e.minor)) * scale;
    ellipse.b = std::sqrt(std::max(1e-4, e.major)) * scale;
    const double ex = e.minorVector.x;
    const double ey = e.minorVector.y;
    // Since c is always positive, a minor vector this close to horizontal points along +x, and its
    // angle is set to exactly 0.
    if (ey >= -1e-4 && ey <= 1e-4)
        ellipse.angle = 0.0;
    else
        ellipse.angle = static_cast<double>(std::atan2(static_cast<float>(ey), static_cast<float>(ex))) * 180.0 /
                        3.14159265;
    return ellipse;
}
