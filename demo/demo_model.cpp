#include "demo_model.h"

#include <cmath>
#include <random>
#include <set>
#include <tuple>

namespace {

constexpr double kPi = 3.14159265358979323846;

// Module layout of a photon-counting detector: 496 x 195 pixel modules, 8 and 17 pixels apart.
constexpr int kModuleWidth = 496, kGapWidth = 8;
constexpr int kModuleHeight = 195, kGapHeight = 17;

// Keeps spot centres clear of the gaps, the image border and the beam stop, so that each one is seen
// whole on the frames.
bool clear_place(const DemoGeometry& g, double x, double y, double margin)
{
    if (x < margin || y < margin || x > g.width - margin || y > g.height - margin)
        return false;
    if (std::hypot(x - g.beam_x, y - g.beam_y) < 40.0)
        return false;
    const int m = static_cast<int>(margin);
    for (int dy = -m; dy <= m; ++dy)
        for (int dx = -m; dx <= m; ++dx)
            if (in_module_gap(static_cast<int>(x) + dx, static_cast<int>(y) + dy))
                return false;
    return true;
}

}  // namespace

bool in_module_gap(int x, int y)
{
    return x % (kModuleWidth + kGapWidth) >= kModuleWidth || y % (kModuleHeight + kGapHeight) >= kModuleHeight;
}

std::vector<DemoReflection> make_demo_reflections(const DemoGeometry& g)
{
    std::mt19937 rng(g.seed);
    std::uniform_int_distribution<int> index(-40, 40);
    std::uniform_real_distribution<double> along(0.3, g.frames - 0.2);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::lognormal_distribution<double> strength(8.6, 0.9);

    const double distance_px = g.distance_mm / g.pixel_mm;
    const double radians_per_frame = g.oscillation_deg * kPi / 180.0;
    std::set<std::tuple<int, int, int>> taken;
    std::vector<DemoReflection> out;
    for (int attempt = 0; attempt < 200000 && static_cast<int>(out.size()) < g.reflections; ++attempt) {
        DemoReflection r{};
        r.h = index(rng), r.k = index(rng), r.l = index(rng);
        if (taken.count({r.h, r.k, r.l}))
            continue;
        double v[3];
        for (int i = 0; i < 3; ++i)
            v[i] = g.matrix[i][0] * r.h + g.matrix[i][1] * r.k + g.matrix[i][2] * r.l;
        const double s = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        const double sin_theta = g.wavelength * s / 2.0;
        if (s <= 0.0 || sin_theta >= 0.5)
            continue;
        // Higher resolution lies further out: the radius follows Bragg's law, the direction the
        // projection of the reciprocal vector.
        const double two_theta = 2.0 * std::asin(sin_theta);
        const double radius = distance_px * std::tan(two_theta);
        const double phi = std::atan2(v[1], v[0]);
        r.cos_phi = std::cos(phi), r.sin_phi = std::sin(phi);
        r.x = g.beam_x + radius * r.cos_phi;
        r.y = g.beam_y + radius * r.sin_phi;
        r.resolution = 1.0 / s;
        r.z = along(rng);
        r.sigma_z = 0.40 + 0.15 * unit(rng);
        // Turning the crystal moves a spot round the beam centre, faster further out.
        r.vx = -r.sin_phi * radius * radians_per_frame;
        r.vy = r.cos_phi * radius * radians_per_frame;
        bool clear = true;
        for (int n = 1; n <= g.frames && clear; ++n) {
            double x, y;
            spot_centre(r, n, x, y);
            clear = clear_place(g, x, y, 8.0);
        }
        if (!clear)
            continue;
        r.sigma_radial = 1.7 + 0.5 * unit(rng);
        r.sigma_tangential = 1.2 + 0.3 * unit(rng);
        // Weaker at high resolution, as a crystal's temperature factor makes it.
        r.intensity = strength(rng) * std::exp(-6.0 / (r.resolution * r.resolution));
        taken.insert({r.h, r.k, r.l});
        out.push_back(r);
    }
    return out;
}

double frame_fraction(const DemoReflection& r, int n)
{
    const double w = r.sigma_z * std::sqrt(2.0);
    return 0.5 * (std::erf((n - r.z) / w) - std::erf((n - 1 - r.z) / w));
}

void spot_centre(const DemoReflection& r, int n, double& x, double& y)
{
    const double d = (n - 0.5) - r.z;
    x = r.x + d * r.vx;
    y = r.y + d * r.vy;
}
