// The frame number of an image path: its last run of decimal digits, folders included.
#pragma once
#include <QString>
#include <optional>

// Where the frame number stands in a path. The run is looked for in the path without a final
// ".bz2", so that frame_005.img.bz2 is frame 5 and not frame 2 of its compression suffix; every
// other path gives the last digit run of the whole path (what "([0-9]+)(?:[^0-9]*)$" captures).
struct DigitRun {
    qsizetype position = 0;  // index of the first digit in the path
    qsizetype length = 0;    // number of digits, leading zeros included
};

// The digit run of a path, or nothing when it holds no digit 0 to 9 (outside a final ".bz2").
std::optional<DigitRun> findDigitRun(const QString& path);

// The frame number: the digit run read as a 32-bit decimal integer (leading zeros allowed; a run
// too large for it gives 0), or nothing when the path has no digit run.
std::optional<int> frameNumber(const QString& path);
