/*
 * Writes the demo data set to disk. write_demo makes the reflections once, renders and saves one
 * CBF per frame, then saves the prediction file and the SPOT.XDS list built from the same
 * reflections, so all three agree. Text lines go through line, a printf-style formatter, and files
 * go through write_text, which throws when writing fails.
 */
#include "demo_files.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "cbf_writer.h"
#include "demo_frame.h"

namespace {

std::string line(const char* pattern, ...) __attribute__((format(printf, 1, 2)));

std::string line(const char* pattern, ...)
{
    // Lines longer than 511 characters are cut off.
    char text[512];
    va_list args;
    va_start(args, pattern);
    std::vsnprintf(text, sizeof text, pattern, args);
    va_end(args);
    return text;
}

void write_text(const std::string& path, const std::string& content)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    out.close();
    // Checked after close, so a failed open, write or flush all end in the exception.
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

// Fraction of a reflection's counts recorded on the frames of the series.
double recorded_fraction(const DemoGeometry& g, const DemoReflection& r)
{
    double sum = 0.0;
    // Frames are numbered from 1 to g.frames, as in write_demo.
    for (int n = 1; n <= g.frames; ++n)
        sum += frame_fraction(r, n);
    return sum;
}

}  // namespace

std::string demo_prediction_text(const DemoGeometry& g, const std::vector<DemoReflection>& reflections)
{
    std::string text;
    for (int i = 0; i < 3; ++i)
        text += line("MATRIX %d %12.7f %12.7f %12.7f\n", i + 1, g.matrix[i][0], g.matrix[i][1], g.matrix[i][2]);
    for (const DemoReflection& r : reflections) {
        // The profile: the spot's own covariance on the detector, carried along by the drift
        // while the crystal turns, so that each frame cuts its own ellipse out of it.
        const double szz = r.sigma_z * r.sigma_z;
        const double sr2 = r.sigma_radial * r.sigma_radial, st2 = r.sigma_tangential * r.sigma_tangential;
        const double c = r.cos_phi, s = r.sin_phi;
        const double sxx = sr2 * c * c + st2 * s * s + r.vx * r.vx * szz;
        const double syy = sr2 * s * s + st2 * c * c + r.vy * r.vy * szz;
        const double sxy = (sr2 - st2) * c * s + r.vx * r.vy * szz;
        const double angle = std::atan2(s, c) * 180.0 / 3.14159265358979323846;
        const double zeta = 0.3 + 0.7 * std::fabs(c);
        // After the position come the three-sigma widths, sigma_z, intensity, three zeros, zeta,
        // angle, the covariance terms, and the x-z and y-z covariances vx·szz and vy·szz.
        text += line("%4d %4d %4d %9.2f %9.2f %8.3f %6.2f %6.2f %6.3f %9.1f %d %d %d %6.3f %8.2f"
                     " %9.4f %9.4f %9.5f %9.4f %9.5f %9.5f\n",
                     r.h, r.k, r.l, r.x + 0.5, r.y + 0.5, r.z, 3.0 * r.sigma_radial, 3.0 * r.sigma_tangential,
                     r.sigma_z, r.intensity, 0, 0, 0, zeta, angle, sxx, syy, szz, sxy, r.vx * szz, r.vy * szz);
    }
    return text;
}

std::string demo_spot_text(const DemoGeometry& g, const std::vector<DemoReflection>& reflections)
{
    std::string text;
    for (const DemoReflection& r : reflections) {
        // Reflections centred outside the series, at z of 0 or below or beyond g.frames, are left
        // out.
        if (r.z <= 0.0 || r.z > g.frames)
            continue;
        text += line("%10.2f %10.2f %10.2f %10.0f %4d %4d %4d\n", r.x + 0.5, r.y + 0.5, r.z,
                     r.intensity * recorded_fraction(g, r), r.h, r.k, r.l);
    }
    return text;
}

DemoFiles write_demo(const std::string& folder, const DemoGeometry& g)
{
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    // An existing folder is not an error; only a failure to create one throws.
    if (error)
        throw std::runtime_error("cannot create " + folder + ": " + error.message());

    const std::vector<DemoReflection> reflections = make_demo_reflections(g);
    DemoFiles files;
    for (int n = 1; n <= g.frames; ++n) {
        CbfFrameInfo info;
        info.numx = g.width, info.numy = g.height;
        // Frames follow each other without gaps: at 0.1 degrees per frame, frame 3 starts at 0.2.
        info.start_angle = (n - 1) * g.oscillation_deg;
        info.angle_increment = g.oscillation_deg;
        info.beam_x = g.beam_x, info.beam_y = g.beam_y;
        info.distance_m = g.distance_mm / 1000.0;
        info.pixel_m = g.pixel_mm / 1000.0;
        info.wavelength = g.wavelength;
        // The seconds wrap every 60 frames, so frame 61 carries the same time as frame 1.
        info.date = line("2024/Jun/11 10:00:%02d.000", n % 60);
        const std::string path = folder + line("/demo_%04d.cbf", n);
        write_text(path, pilatus_cbf(info, make_demo_frame(g, reflections, n)));
        files.frames.push_back(path);
    }
    files.predictions = folder + "/demo_filter.txt";
    write_text(files.predictions, demo_prediction_text(g, reflections));
    // Last, so that its presence tells that the demo is complete.
    files.spots = folder + "/SPOT.XDS";
    write_text(files.spots, demo_spot_text(g, reflections));
    return files;
}
