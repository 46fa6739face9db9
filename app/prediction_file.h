// Reading the prediction files of the prediction tool into prediction sets. A file comes in a
// whitespace-separated text form or in a fixed-layout little-endian binary form; its name alone
// tells which.
#pragma once
#include <QString>
#include <array>
#include <cstdint>

#include "prediction_set.h"

// The 3x3 matrix M of a prediction file, row by row; |M (h,k,l)| is 1/d of a reflection.
using PredictionMatrix = std::array<std::array<double, 3>, 3>;

// 1/|M (h,k,l)|, or |M (h,k,l)| itself when that is not above 0 (0 for the reflection (0,0,0) or
// a zero matrix).
double predictionResolution(const PredictionMatrix& m, int32_t h, int32_t k, int32_t l);

// True when the file is read in the binary form: the name as given holds ".bin" anywhere
// (run1.bin, p.bin.txt, /data/a.bin/p.txt).
bool isBinaryPredictionFile(const QString& file);

// The records of a prediction file, in file order, with alpha 0, read in the form its name
// chooses. A file that cannot be opened, or a path that is not a regular file (a device, a FIFO,
// a folder), gives an empty set and one line on standard error.
PredictionSet readPredictionFile(const QString& file);

// Text form: a line of 5 tokens is a matrix row (tokens 2 to 4; only the first three are kept),
// a line of 15 or more tokens a reflection unless its zeta (token 13) is below 0.1; tokens 15 to
// 20 are the profile when the line has 21 or more. Resolutions come from M only when exactly
// three matrix rows came before the reflection; otherwise they are 0. Other lines are skipped.
PredictionSet readPredictionText(const QString& file);

// Binary form: a 162-byte header of three 54-byte lines holding M in the 13-character fields at
// columns 14, 27 and 40, then 84-byte records; bytes after the last whole record are ignored.
// A file shorter than the header gives an empty set; a header whose numbers do not convert
// gives resolution 0 throughout. Both cases write one line on standard error.
PredictionSet readPredictionBinary(const QString& file);
