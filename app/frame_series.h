// Stepping through a numbered series of frames: the next or previous file of the series that
// exists, found by rewriting the path's frame number.
#pragma once
#include <QString>
#include <functional>
#include <optional>

#include "frame_number.h"

// The frame number of `path` (its digit run) moved one step: forward 1, 2, ..., 99..9 and back to
// 1, backward the other way round; the width of the run never changes (leading zeros kept). The
// digits are counted as text, so runs of any length step exactly; a run of zeros steps forward
// to 0..01 and backward to 99..9.
QString stepFrameNumber(const QString& path, const DigitRun& run, bool forward);

// Whether a file opens for reading.
bool frameFileOpens(const QString& path);

// The first file of `current`'s series, one step away and further in the given direction, for
// which `opens` says yes. Nothing when the path has no digit run, or when none of the at most
// 10^w - 1 candidates (w digits: the whole cycle, which ends at `current` itself when its number
// lies in it) opens; for runs of 20 digits or more at most 2^64 - 1 of them.
std::optional<QString> findSeriesNeighbour(const QString& current, bool forward,
                                           const std::function<bool(const QString&)>& opens = frameFileOpens);

// The same file as findSeriesNeighbour with frameFileOpens would find, without trying every
// number of the cycle: the folder that holds the digit run is read once, and only its names of
// the series (the same text around a run of the same width) are tried, nearest first in the
// cycle's order. Ends at once for any width. Runs of 20 digits or more take the whole cycle into
// account. When the folder cannot be read, runs of up to 4 digits are searched number by number.
std::optional<QString> findSeriesFile(const QString& current, bool forward);
