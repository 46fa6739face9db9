#include "prediction_set.h"

#include <cmath>

#include "prediction_ellipse.h"
#include "settings.h"

namespace {

// The thresholds of the selection, read once per call.
struct SelectionSettings {
    double minArea;
    double minCorr;
    double minPabs;
    double minPfix;
    double minPrel;
    double tlccLow;
    double tlccHigh;
    double minZeta;
    double confidence;
};

SelectionSettings readSelectionSettings()
{
    SelectionSettings s;
    s.minArea = setting_number("ell:min-area");
    s.minCorr = setting_number("ell:min-corr");
    s.minPabs = setting_number("ell:min-pabs");
    s.minPfix = setting_number("ell:min-pfix");
    s.minPrel = setting_number("ell:min-prel");
    s.tlccLow = setting_number("ell:min-tlcc");
    s.tlccHigh = setting_number("ell:max-tlcc");
    s.minZeta = setting_number("ell:min-zeta");
    s.confidence = setting_number("ell:set-conf");
    return s;
}

// 0.5 * (erf(upper) - erf(lower)). erf is exactly +-1 from |x| >= 6 on, so a reflection whose
// slice of the Gaussian lies wholly beyond that on one side gets exactly 0 without the two
// calls; most records of a sweep are far from any one frame.
double gaussianSlice(double upper, double lower)
{
    if ((upper >= 6.0 && lower >= 6.0) || (upper <= -6.0 && lower <= -6.0))
        return 0.0;
    return 0.5 * (std::erf(upper) - std::erf(lower));
}

}  // namespace

std::vector<PredictionRecord> predictionsForFrame(const PredictionSet& set, double frame)
{
    std::vector<PredictionRecord> result;
    if (set.records.empty())
        return result;
    const SelectionSettings s = readSelectionSettings();
    const bool mapOpacity = s.tlccLow > 0.0 && s.tlccLow <= 1.0 && s.tlccLow <= s.tlccHigh;
    const double centrePlane = frame - 0.5;

    for (const PredictionRecord& r : set.records) {
        if (s.minZeta > r.zeta)
            continue;

        const bool profile = r.szz > 0.0;
        double x = r.x;
        double y = r.y;
        EllipseAxes ellipse;
        if (profile) {
            // Cut the profile ellipsoid at `confidence` standard deviations with the frame's
            // centre plane: the conditional Gaussian in x, y given z.
            const double d = centrePlane - r.z;
            const double dk = d / s.confidence;
            const double q = 1.0 - dk * dk / r.szz;
            if (s.minCorr > q)
                continue;
            x = r.x + d * r.sxz / r.szz;
            y = r.y + d * r.syz / r.szz;
            const double m = std::sqrt(q) * s.confidence;
            const double cxx = r.sxx - r.sxz * r.sxz / r.szz;
            const double cyy = r.syy - r.syz * r.syz / r.szz;
            const double cxy = r.sxy - r.sxz * r.syz / r.szz;
            ellipse = ellipseFromCovariance(m, cxx, cyy, cxy);
            if (s.minArea > ellipse.a * ellipse.b)
                continue;
        }

        // Partiality: the share of the reflection's Gaussian in z that falls on (N - 1, N].
        const double w = r.sigmaZ * 1.4142135623730951;
        const double pabs = gaussianSlice((frame - r.z) / w, (frame - 1.0 - r.z) / w);
        if (s.minPabs > pabs)
            continue;
        const double prel = pabs / std::erf(0.5 / w);
        if (s.minPrel > prel)
            continue;
        if (r.szz == 0.0 && s.minPfix > prel)
            continue;

        result.push_back(r);
        PredictionRecord& kept = result.back();
        kept.alpha = std::sqrt(prel);
        if (mapOpacity)
            kept.alpha = kept.alpha * (s.tlccHigh - s.tlccLow) + s.tlccLow;
        if (profile) {
            kept.x = x;
            kept.y = y;
            kept.a = ellipse.a;
            kept.b = ellipse.b;
            kept.angle = ellipse.angle;
        }
    }
    return result;
}
