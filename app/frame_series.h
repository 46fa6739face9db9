// Stepping through a numbered series of frames: the next or previous file of the series that
// exists, found by rewriting the path's frame number.
#pragma once
#include <QString>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "frame_number.h"

// The frame number of `path` (its digit run) moved one step: forward 1, 2, ..., 99..9 and back to
// 1, backward the other way round; the width of the run never changes (leading zeros kept). The
// digits are counted as text, so runs of any length step exactly; a run of zeros steps forward
// to 0..01 and backward to 99..9.
QString stepFrameNumber(const QString& path, const DigitRun& run, bool forward);

// Whether a file opens for reading.
bool frameFileOpens(const QString& path);

// What a search of the series came to.
struct SeriesSearch {
    std::optional<QString> file;  // the file to load, when one was found
    bool boundReached = false;    // the search stopped at its bound with numbers of the cycle untried
};

// The first file of `current`'s series, one step away and further in the given direction, for
// which `opens` says yes, among at most `bound` candidates. Nothing when the path has no digit
// run, or when none of the candidates opens: the cycle holds 10^w - 1 of them (w digits), and ends
// at `current` itself when its number lies in it; for runs of 20 digits or more take it as
// 2^64 - 1. The bound counts as reached only when it is smaller than the cycle.
SeriesSearch findSeriesNeighbour(const QString& current, bool forward,
                                 const std::function<bool(const QString&)>& opens = frameFileOpens,
                                 uint64_t bound = std::numeric_limits<uint64_t>::max());

// The names in a folder, or nothing when it cannot be listed.
std::optional<std::vector<std::string>> folderNames(const std::string& folder);

using FolderLister = std::function<std::optional<std::vector<std::string>>(const std::string& folder)>;

// How many numbers a search tries one by one when the folder cannot be listed: the whole cycle
// of runs up to five digits, and a small fraction of a second of failed opens on a local disk.
constexpr uint64_t kUnlistedSearchBound = 100000;

// The same file as findSeriesNeighbour with frameFileOpens would find, without trying every
// number of the cycle: the folder that holds the digit run is listed once, and only its names of
// the series (the same text around a run of the same width) are tried, nearest first in the
// cycle's order. Ends at once for any width. Runs of 20 digits or more take the whole cycle into
// account. A folder that can be entered but not listed is searched number by number, for at
// most kUnlistedSearchBound candidates.
SeriesSearch findSeriesFile(const QString& current, bool forward, const FolderLister& list = folderNames);
