// Reading SPOT.XDS spot lists into spot sets.
#pragma once
#include <QString>

#include "spot_set.h"

// The spots of a SPOT.XDS file sorted by z: every line of at least four tokens is one spot of x
// and y (shifted by -0.5), z and intensity; further tokens are not read, shorter lines are
// skipped, numbers that do not convert read as 0. A file that cannot be opened gives an empty
// set and one line on standard error, and so does a path that is not a regular file.
SpotSet readSpotFile(const QString& file);
