/*
 * Builds the overlay items' label texts from a record or from the item itself: a prediction's
 * indices with its resolution, or a spot's intensity.
 */
#include "overlay_labels.h"

#include "prediction_item.h"
#include "prediction_set.h"
#include "spot_item.h"

QString predictionLabel(const PredictionRecord& record)
{
    return predictionLabel(record.h, record.k, record.l, record.resolution);
}

QString predictionLabel(int32_t h, int32_t k, int32_t l, double resolution)
{
    // Example: 1, -2, 3 and 1.234 give "1,-2,3 (1.23 &Aring;)", with the entity kept for the
    // rich-text label.
    return QString::number(h) + ',' + QString::number(k) + ',' + QString::number(l) + " (" +
           QString::number(resolution, 'f', 2) + " &Aring;)";
}

QString spotLabel(double intensity) { return QString::number(intensity, 'g', 6); }

bool hasOwnLabel(const QGraphicsItem* item)
{
    // The test is by dynamic type, so subclasses of either item count too.
    return dynamic_cast<const SpotItem*>(item) || dynamic_cast<const PredictionItem*>(item);
}

QString ownLabel(const QGraphicsItem* item)
{
    if (const auto* spot = dynamic_cast<const SpotItem*>(item))
        return spotLabel(spot->spotIntensity());
    if (const auto* ellipse = dynamic_cast<const PredictionItem*>(item))
        return predictionLabel(ellipse->millerH(), ellipse->millerK(), ellipse->millerL(), ellipse->resolution());
    return QString();
}
