// Eigen-decomposition of a symmetric 2x2 covariance and the ellipse it describes.
#pragma once

struct EllipseAxes {
    double a = 0.0;      // semi-axis along the minor eigenvector
    double b = 0.0;      // semi-axis along the major eigenvector
    double angle = 0.0;  // degrees, direction of the a axis
};

struct Direction2 {
    double x = 0.0;
    double y = 0.0;
};

struct EigenSystem2x2 {
    double minor = 0.0;
    double major = 0.0;
    Direction2 minorVector;
    Direction2 majorVector;
};

// One Jacobi rotation of [[sxx, sxy], [sxy, syy]]: the two eigenvalues, smaller first, with their
// unit eigenvectors.
EigenSystem2x2 eigenSystem2x2(double sxx, double sxy, double syy);

// The smaller and the larger eigenvalue in closed form.
struct EigenValues2x2 {
    double minor = 0.0;
    double major = 0.0;
};
EigenValues2x2 eigenValues2x2(double sxx, double sxy, double syy);

// The ellipse of the covariance scaled by `scale`: semi-axes sqrt(eigenvalue) * scale with the
// variance floored at 1e-4 (a flat profile still draws a small ellipse), the a axis along the
// minor eigenvector.
EllipseAxes ellipseFromCovariance(double scale, double sxx, double syy, double sxy);
