// Label texts of the overlay items, shown in the hover label and in fixed labels (rich text).
#pragma once
#include <QString>

struct PredictionRecord;

// "h,k,l (d.dd &Aring;)": the Miller indices and the resolution with two decimals.
QString predictionLabel(const PredictionRecord& record);

// The intensity with at most six significant digits ("1234.5", "1.23457e+06").
QString spotLabel(double intensity);
