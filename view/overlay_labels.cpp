#include "overlay_labels.h"

#include "prediction_set.h"

QString predictionLabel(const PredictionRecord& record)
{
    return QString::number(record.h) + ',' + QString::number(record.k) + ',' + QString::number(record.l) + " (" +
           QString::number(record.resolution, 'f', 2) + " &Aring;)";
}

QString spotLabel(double intensity) { return QString::number(intensity, 'g', 6); }
