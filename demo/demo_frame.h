// Pixels of one synthetic frame: a Poisson background with a diffuse ring, a beam-stop shadow,
// the spots of the reflections recorded on the frame, and -1 in the module gaps.
#pragma once
#include <cstdint>
#include <vector>

#include "demo_model.h"

// Mean background counts of a pixel at this distance from the beam centre.
double background_level(double radius);

// Frame n (1-based) of the series, width x height values row by row.
std::vector<int32_t> make_demo_frame(const DemoGeometry& g, const std::vector<DemoReflection>& reflections,
                                     int n);
