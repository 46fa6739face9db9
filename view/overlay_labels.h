// Label texts of the overlay items, shown in the hover label and in fixed labels (rich text).
#pragma once
#include <QString>
#include <cstdint>

class QGraphicsItem;
struct PredictionRecord;

// "h,k,l (d.dd &Aring;)": the Miller indices and the resolution with two decimals.
QString predictionLabel(const PredictionRecord& record);
QString predictionLabel(int32_t h, int32_t k, int32_t l, double resolution);

// The intensity with at most six significant digits ("1234.5", "1.23457e+06").
QString spotLabel(double intensity);

// Whether the item is a spot or an ellipse, whose label comes from its own data.
bool hasOwnLabel(const QGraphicsItem* item);
// The label of a spot or an ellipse, built from the item's data when it is asked for; a null
// text for any other item.
QString ownLabel(const QGraphicsItem* item);
