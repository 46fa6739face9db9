/*
 * Prints an ImageHeader on standard output in three forms: a labelled report, XDS.INP keyword
 * lines and MOSFLM keyword lines. A float field holding NaN counts as unknown and a zero pixel
 * count as absent; both are skipped, or in the XDS form replaced by a warning. print_header
 * changes h as it goes, rounding tiny negative angles to zero. It also adds up the axes that
 * oscillate so it can warn when more than one moves. The XDS form looks up the format table entry
 * for h.format to choose the DETECTOR= name and any default sensor thickness.
 */
#include "header_report.h"

#include <cmath>
#include <cstdio>

#include "formats.h"

namespace {

// NaN is how a field with no value in the header is told apart; every float field passes through
// here before it is printed.
bool known(float v) { return !std::isnan(v); }

// Tiny negative angles come from encoder noise around zero; shown as 0 rather than -0.000.
void round_tiny_negative(float& angle)
{
    // Example: -0.00005 becomes 0, while -0.0001 itself is kept because both bounds are exclusive.
    if (angle > -0.0001f && angle < 0.0f)
        angle = 0.0f;
}

// Format strings for one axis; the single and range lines take the angles as doubles, through
// printf's default promotion.
struct AxisLines {
    const char* single;
    const char* range;
    const char* oscillation;
    const char* warning;
};

const AxisLines kPhiLines = {
    " Phi-angle                  [degree] = %.3f\n",
    " Phi-angle (start, end)     [degree] = %.3f %.3f\n",
    " Oscillation-angle in Phi   [degree] = %.3f\n",
    " WARNING: negative oscillation range for Phi?\n",
};
const AxisLines kOmegaLines = {
    " Omega-angle                [degree] = %.3f\n",
    " Omega-angle (start, end)   [degree] = %.3f %.3f\n",
    " Oscillation-angle in Omega [degree] = %.3f\n",
    " WARNING: negative oscillation range for Omega?\n",
};
const AxisLines kChiLines = {
    " Chi-angle                  [degree] = %.3f\n",
    " Chi-angle (start, end)     [degree] = %.3f %.3f\n",
    " Oscillation-angle in Chi   [degree] = %.3f\n",
    " WARNING: negative oscillation range for Chi?\n",
};
const AxisLines kKappaLines = {
    " Kappa-angle                [degree] = %.3f\n",
    " Kappa-angle (start, end)   [degree] = %.3f %.3f\n",
    " Oscillation-angle in Kappa [degree] = %.3f\n",
    " WARNING: negative oscillation range for Kappa?\n",
};

// Prints the start/end pair of one axis; returns true when the axis oscillates (end > start).
// Phi has two extra rules: an end of exactly 0 usually means "no end given", so it shows
// the start alone, unless the range up to 0 is a plausible oscillation (at most 10 degrees).
bool print_axis(float& start, float& end, const AxisLines& lines, bool is_phi)
{
    // If either end is unknown, nothing is printed and the axis does not count as oscillating.
    if (!known(start) || !known(end))
        return false;
    round_tiny_negative(start);
    round_tiny_negative(end);
    // The copies are taken after rounding, so every test below sees the rounded angles.
    const float s = start;
    const float e = end;
    const float width = e - s;
    if (e == s) {
        std::printf(lines.single, s);
        return false;
    }
    if (e > s) {
        // Example: start -30, end 0 gives a width of 30, so only -30 is shown; start -5, end 0
        // gives a width of 5, so the range and an oscillation of 5 are printed.
        if (is_phi && e == 0.0f && width > 10.0f) {
            std::printf(lines.single, s);
            return false;
        }
        std::printf(lines.range, s, e);
        std::printf(lines.oscillation, width);
        return true;
    }
    // A decreasing range ending at 0 (for example 90 to 0) prints only the start, with no warning.
    // Any other decreasing range prints the pair and the warning, and neither case counts as
    // oscillating.
    if (is_phi && e == 0.0f) {
        std::printf(lines.single, s);
        return false;
    }
    std::printf(lines.range, s, e);
    std::printf("%s", lines.warning);
    return false;
}

void print_exposure_time(float etime)
{
    // The negated test also skips NaN, along with zero and negative times.
    if (!(etime > 0.0f))
        return;
    // Compared in float precision, so that a time written as 0.1 is not "above 0.1".
    const double t = etime;
    // Shorter times get more decimals: 0.05 prints as 0.0500 and 0.0005 as 0.000500.
    if (etime > 0.1f)
        std::printf(" exposure time             [seconds] = %.3f\n", t);
    else if (etime > 0.01f)
        std::printf(" exposure time             [seconds] = %.4f\n", t);
    else if (etime > 0.001f)
        std::printf(" exposure time             [seconds] = %.5f\n", t);
    else
        std::printf(" exposure time             [seconds] = %.6f\n", t);
}

void print_beam_centre(float centre, float pixel, const char* mm_line, const char* pixel_line)
{
    if (!known(centre))
        return;
    if (known(pixel))
        std::printf(mm_line, static_cast<double>(centre) * static_cast<double>(pixel));
    std::printf(pixel_line, static_cast<double>(centre));
}

// The DETECTOR= line, with the sensor thickness for the formats where XDS wants one.
void print_xds_detector(const ImageHeader& h, const FormatEntry* format)
{
    // Both a null table entry and an entry with no XDS name end here, with only the warning.
    if (!format || !format->xds_detector) {
        std::printf("\n WARNING: Detector format unknown!\n");
        return;
    }
    std::printf(" DETECTOR= %s\n", format->xds_detector);
    // Only formats with a default thickness get the line; a thickness read from the header takes
    // precedence over the default.
    if (!format->xds_default_thickness)
        return;
    if (known(h.thick))
        std::printf(" SENSOR_THICKNESS= %.3f\n", static_cast<double>(h.thick));
    else
        std::printf(" SENSOR_THICKNESS= %s\n", format->xds_default_thickness);
}

}  // namespace

void print_header(ImageHeader& h, int show_id)
{
    std::printf("\n ===== Header information:\n");
    // "N/A" means no date was found; a negative msec means the date has no milliseconds part.
    if (h.date != "N/A") {
        if (h.msec < 0)
            std::printf(" date                                = %s\n", h.date.c_str());
        else
            std::printf(" date                                = %s.%03d\n", h.date.c_str(), h.msec);
    }
    print_exposure_time(h.etime);
    if (h.flux > 0.0f) {
        if (h.flux > 1.0f)
            std::printf(" flux                      [unknown] = %.3f\n", static_cast<double>(h.flux));
        else
            std::printf(" flux                      [unknown] = %.6f\n", static_cast<double>(h.flux));
    }
    // Only XDS special frames carry a type and raw content lines, so only they print them.
    if (h.format == FORMAT_XDS_SPECIAL) {
        std::printf(" XDS type                            = %s\n", h.xds_type.c_str());
        for (const std::string& line : h.xds_content)
            std::printf(" XDS content :%s\n", line.c_str());
    }
    if (show_id > 0 && h.detn != "N/A")
        std::printf(" detector ID                         = %s\n", h.detn.c_str());
    if (known(h.dist))
        std::printf(" distance                       [mm] = %.3f\n", static_cast<double>(h.dist));
    if (known(h.wave))
        std::printf(" wavelength                      [A] = %.6f\n", static_cast<double>(h.wave));
    if (known(h.thick))
        std::printf(" sensor thickness               [mm] = %.3f\n", static_cast<double>(h.thick));
    if (known(h.fpol))
        std::printf(" fraction of polarization            = %.3f\n", static_cast<double>(h.fpol));

    // print_axis returns a bool, and the sum counts the oscillating axes for the warning at the
    // end.
    int oscillating = 0;
    oscillating += print_axis(h.phis, h.phie, kPhiLines, true);
    oscillating += print_axis(h.omes, h.omee, kOmegaLines, false);
    oscillating += print_axis(h.chis, h.chie, kChiLines, false);
    oscillating += print_axis(h.kaps, h.kape, kKappaLines, false);

    // Two-theta is rounded in h too, in the same way as the axis angles.
    if (known(h.twot)) {
        round_tiny_negative(h.twot);
        std::printf(" 2-Theta angle              [degree] = %.3f\n", static_cast<double>(h.twot));
    }
    if (known(h.pixx))
        std::printf(" Pixel size in X                [mm] = %.6f\n", static_cast<double>(h.pixx));
    if (known(h.pixy))
        std::printf(" Pixel size in Y                [mm] = %.6f\n", static_cast<double>(h.pixy));
    if (h.numx != 0)
        std::printf(" Number of pixels in X               = %d\n", h.numx);
    if (h.numy != 0)
        std::printf(" Number of pixels in Y               = %d\n", h.numy);
    print_beam_centre(h.beax, h.pixx, " Beam centre in X               [mm] = %.3f\n",
                      " Beam centre in X            [pixel] = %.3f\n");
    print_beam_centre(h.beay, h.pixy, " Beam centre in Y               [mm] = %.3f\n",
                      " Beam centre in Y            [pixel] = %.3f\n");
    if (h.ovld != 0)
        std::printf(" Overload value                      = %d\n", h.ovld);
    if (h.skip > 0)
        std::printf(" Skip                                = %d\n", h.skip);
    // A positive byte order code, such as 1234 or 3412, is printed; zero means none was set.
    if (h.dbor > 0)
        std::printf(" Data byte order                     = %d\n", h.dbor);
    if (oscillating > 1) {
        std::printf("\n WARNING: more than one angle marked with different start/stop values!\n");
        std::printf(" WARNING: osciallation around more than one axis?\n");
    }
    std::printf("\n\n");
    std::fflush(stdout);
}

void print_header_xds(const ImageHeader& h)
{
    std::printf("! ===== Header information for XDS:\n");
    // With FORMAT_UNKNOWN, neither a DETECTOR= line nor its warning is printed.
    if (h.format != FORMAT_UNKNOWN)
        print_xds_detector(h, find_format(h.format));

    if (known(h.dist))
        std::printf(" DETECTOR_DISTANCE= %.3f\n", static_cast<double>(h.dist));
    else
        std::printf("\n WARNING: distance not known!\n");
    if (known(h.fpol))
        std::printf(" FRACTION_OF_POLARIZATION= %.3f\n", static_cast<double>(h.fpol));
    if (known(h.wave)) {
        std::printf(" X-RAY_WAVELENGTH= %.6f\n", static_cast<double>(h.wave));
        // With no polarization in the header, it is guessed from the wavelength: a CuKa wavelength
        // counts as non-polarized, and anything else gets the synchrotron value 0.95.
        if (!known(h.fpol)) {
            // In float precision, so that 1.5416 and 1.542 as written are inside the range.
            if (h.wave >= 1.5416f && h.wave <= 1.542f) {
                std::printf(" ! since the wavelength seems to be CuKa, a non-polarized beam is assumed\n");
            } else {
                std::printf(" ! assuming polarized beam - using typical synchrotron value:\n");
                std::printf(" FRACTION_OF_POLARIZATION= 0.95\n");
            }
        }
    } else {
        std::printf("\n WARNING: wavelength not known!\n");
    }

    if (!known(h.phis))
        std::printf("\n WARNING: angle Phi(start) not defined!\n");
    if (!known(h.phie))
        std::printf("\n WARNING: angle Phi(end) not defined!\n");
    // STARTING_ANGLE is printed whenever both ends are known, even when a negative range leaves
    // out OSCILLATION_RANGE.
    if (known(h.phis) && known(h.phie)) {
        if (h.phie > h.phis) {
            std::printf(" OSCILLATION_RANGE= %.3f\n", static_cast<double>(h.phie - h.phis));
        } else if (h.phie == h.phis) {
            std::printf("\n WARNING: oscillation range is 0 degree!\n");
            std::printf(" OSCILLATION_RANGE= %.3f\n", 0.0);
        } else {
            std::printf("\n WARNING: Phi(end) < Phi(start) - leading to negative oscillation range!\n");
        }
        std::printf(" STARTING_ANGLE= %.3f\n", static_cast<double>(h.phis));
    }

    // The NX/NY/QX/QY line needs all four values; otherwise a warning is printed for each missing
    // one, and nothing for those present.
    if (h.numx != 0 && h.numy != 0 && known(h.pixx) && known(h.pixy)) {
        std::printf(" NX=%d NY=%d QX=%.6f QY=%.6f\n", h.numx, h.numy, static_cast<double>(h.pixx),
                    static_cast<double>(h.pixy));
    } else {
        if (h.numx == 0)
            std::printf("\n WARNING: image size in X (number of pixels) defined as zero!\n");
        if (h.numy == 0)
            std::printf("\n WARNING: image size in Y (number of pixels) defined as zero!\n");
        if (!known(h.pixx))
            std::printf("\n WARNING: pixel size in X undefined!\n");
        if (!known(h.pixy))
            std::printf("\n WARNING: pixel size in Y undefined!\n");
    }

    // ORGX and ORGY are printed in pixels, unlike the millimetre lines of the labelled report.
    if (known(h.beax) && known(h.beay)) {
        std::printf(" ORGX=%.2f ORGY=%.2f\n", static_cast<double>(h.beax), static_cast<double>(h.beay));
    } else {
        if (!known(h.beax))
            std::printf("\n WARNING: beam centre in X undefined!\n");
        if (!known(h.beay))
            std::printf("\n WARNING: beam centre in Y undefined!\n");
    }

    // XDS needs a positive overload, so zero or a negative value gives a warning instead of a
    // keyword line.
    if (h.ovld > 0)
        std::printf(" OVERLOAD= %d\n", h.ovld);
    else
        std::printf("\n WARNING: overload value undefined!\n");
    std::printf("\n\n");
    std::fflush(stdout);
}

// Only the distance, wavelength and beam centre are printed; anything unknown is left out without
// a warning.
void print_header_mosflm(const ImageHeader& h)
{
    std::printf("! ===== Header information for MOSFLM:\n");
    if (known(h.dist))
        std::printf(" DISTANCE %.3f\n", static_cast<double>(h.dist));
    if (known(h.wave))
        std::printf(" WAVELENGTH %.6f\n", static_cast<double>(h.wave));
    if (known(h.beax) && known(h.beay))
        std::printf(" BEAM %.2f %.2f\n", static_cast<double>(h.beax), static_cast<double>(h.beay));
    std::fflush(stdout);
}
