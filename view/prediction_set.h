// Predicted reflections of a prediction file and their selection for one frame.
#pragma once
#include <QRgb>
#include <cstdint>
#include <vector>

// One predicted reflection. Positions are in scene units (pixels, 0-based, the file's values
// shifted by -0.5), z and sigmaZ in frame numbers.
struct PredictionRecord {
    int32_t h = 0;
    int32_t k = 0;
    int32_t l = 0;
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
    double a = 0.0;         // semi-axis along `angle`
    double b = 0.0;         // semi-axis perpendicular to it
    double sigmaZ = 0.0;    // Gaussian width along z
    double zeta = 0.0;
    double angle = 0.0;     // degrees, from the x axis towards the y axis
    double resolution = 0.0;  // d spacing in Angstrom, 0 when the file gives no matrix
    double alpha = 0.0;     // opacity, filled in by the selection
    // Covariance of the 3-D profile; szz > 0 marks a record that has one.
    double sxx = 0.0;
    double syy = 0.0;
    double szz = 0.0;
    double sxy = 0.0;
    double sxz = 0.0;
    double syz = 0.0;
    int32_t flag = 0;       // non-zero: drawn highlighted
};

// The records of one prediction file, in file order.
class PredictionSet {
public:
    PredictionSet() = default;
    void add(PredictionRecord record) { records.push_back(record); }
    void clear() { records.clear(); }

    std::vector<PredictionRecord> records;
};

// The records of one set selected for the current frame, with the set's opaque colour.
struct PredictionOverlaySet {
    std::vector<PredictionRecord> records;
    QRgb colour = 0;
};

// Copies of the records visible on frame N, in set order, with alpha filled in; records with a
// 3-D profile get the ellipse that the profile cuts on the frame's centre plane (N - 0.5). The
// "ell:" settings steer the thresholds and are read once per call (not at all for an empty set).
std::vector<PredictionRecord> predictionsForFrame(const PredictionSet& set, double frame);
