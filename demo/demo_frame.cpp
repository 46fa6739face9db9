#include "demo_frame.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kBeamStopRadius = 22.0;

// Adds the counts of one reflection on frame n: its share of the frame, spread as a Gaussian
// that is wider along the radius than across it, with counting noise.
void add_spot(const DemoGeometry& g, const DemoReflection& r, int n, std::vector<int32_t>& pixels,
              std::mt19937& rng)
{
    const double counts = r.intensity * frame_fraction(r, n);
    if (counts < 1.0)
        return;
    double cx, cy;
    spot_centre(r, n, cx, cy);
    const double sr = r.sigma_radial, st = r.sigma_tangential;
    const double norm = counts / (2.0 * kPi * sr * st);
    const int reach = static_cast<int>(std::ceil(4.0 * sr));
    const int x0 = std::max(0, static_cast<int>(cx) - reach), x1 = std::min(g.width - 1, static_cast<int>(cx) + reach);
    const int y0 = std::max(0, static_cast<int>(cy) - reach), y1 = std::min(g.height - 1, static_cast<int>(cy) + reach);
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
            int32_t& p = pixels[static_cast<size_t>(y) * g.width + x];
            if (p < 0)
                continue;
            // Offsets of the pixel centre from the spot centre, along and across the radius.
            const double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
            const double u = dx * r.cos_phi + dy * r.sin_phi;
            const double v = -dx * r.sin_phi + dy * r.cos_phi;
            const double mean = norm * std::exp(-0.5 * (u * u / (sr * sr) + v * v / (st * st)));
            if (mean > 0.05)
                p += std::poisson_distribution<int32_t>(mean)(rng);
        }
}

}  // namespace

double background_level(double radius)
{
    const double ring = (radius - 330.0) / 18.0;
    return 2.0 + 9.0 * std::exp(-(radius / 240.0) * (radius / 240.0)) + 4.0 * std::exp(-ring * ring);
}

std::vector<int32_t> make_demo_frame(const DemoGeometry& g, const std::vector<DemoReflection>& reflections, int n)
{
    std::mt19937 rng(g.seed + 7919u * static_cast<uint32_t>(n));
    std::vector<int32_t> pixels(static_cast<size_t>(g.width) * g.height);
    // One Poisson law per whole-pixel radius: building a distribution costs more than drawing.
    std::vector<std::poisson_distribution<int32_t>> background;
    const int max_radius = static_cast<int>(std::hypot(g.width, g.height)) + 1;
    for (int radius = 0; radius <= max_radius; ++radius)
        background.emplace_back(background_level(radius));
    std::poisson_distribution<int32_t> shadow(0.3);

    for (int y = 0; y < g.height; ++y)
        for (int x = 0; x < g.width; ++x) {
            int32_t& p = pixels[static_cast<size_t>(y) * g.width + x];
            if (in_module_gap(x, y)) {
                p = -1;
                continue;
            }
            const double radius = std::hypot(x + 0.5 - g.beam_x, y + 0.5 - g.beam_y);
            p = radius < kBeamStopRadius ? shadow(rng) : background[static_cast<size_t>(radius)](rng);
        }
    for (const DemoReflection& r : reflections)
        add_spot(g, r, n, pixels, rng);
    return pixels;
}
