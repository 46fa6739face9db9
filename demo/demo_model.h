// The synthetic crystal of the demo: a detector geometry and the reflections that it records,
// each a Gaussian in x, y and the rotation (z, in frame numbers) that drifts across the detector
// while the crystal turns.
#pragma once
#include <array>
#include <cstdint>
#include <vector>

struct DemoGeometry {
    int width = 1000, height = 1000;      // pixels
    int frames = 3;                       // frames 1 .. frames
    int reflections = 300;                // how many the model places
    double beam_x = 510.0, beam_y = 490.0;  // pixels, 0-based scene coordinates
    double distance_mm = 150.0;
    double pixel_mm = 0.172;
    double wavelength = 1.0;              // Å
    double oscillation_deg = 0.2;         // per frame
    uint32_t seed = 20240611;
    // Reciprocal-space matrix: v = M (h, k, l) in 1/Å.
    std::array<std::array<double, 3>, 3> matrix = {{{0.0205, 0.0021, -0.0034},
                                                    {-0.0018, 0.0187, 0.0029},
                                                    {0.0031, -0.0026, 0.0158}}};
};

// One reflection. Positions are scene coordinates (pixel (c, r) covers [c, c+1) x [r, r+1)).
struct DemoReflection {
    int h, k, l;
    double x, y;          // centre on the plane z
    double z;             // centre along the rotation, frame numbers (frame N spans (N-1, N])
    double sigma_z;       // frames
    double vx, vy;        // drift of the centre, pixels per frame
    double sigma_radial, sigma_tangential;  // spot size, pixels
    double cos_phi, sin_phi;  // radial direction from the beam centre
    double intensity;     // total counts over the whole rotation
    double resolution;    // Å
};

// Inactive stripes between detector modules, where every pixel reads -1.
bool in_module_gap(int x, int y);

// The reflections of the demo crystal, the same for the same geometry.
std::vector<DemoReflection> make_demo_reflections(const DemoGeometry& g);

// Fraction of a reflection's counts recorded on frame n (the part of its Gaussian along z that
// falls between n - 1 and n).
double frame_fraction(const DemoReflection& r, int n);

// Centre of the reflection's spot on frame n (on that frame's middle plane z = n - 0.5).
void spot_centre(const DemoReflection& r, int n, double& x, double& y);
