// Numeric settings of the overlay code ("ell:..." and "spt:..." keys), read from the settings map.
#pragma once

// The value of a numeric setting, read like strtof in the C locale (leading white space skipped,
// the longest number read, the rest ignored) and widened to double. A key that is missing, or
// whose text does not begin with a number in float range, gives the fallback: the command line
// refuses such values, so the fallback only serves callers that never filled the map.
double overlaySetting(const char* key, double fallback);
