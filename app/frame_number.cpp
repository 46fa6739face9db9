/*
 * Reads a path's frame number: findDigitRun scans backward for the last digit run outside a final
 * ".bz2", and frameNumber parses that span as a decimal integer.
 */
#include "frame_number.h"

namespace {

bool isDigit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }

}  // namespace

std::optional<DigitRun> findDigitRun(const QString& path)
{
    qsizetype end = path.size();
    // ".bz2" is the only compression suffix with a digit in it.
    if (path.endsWith(QLatin1String(".bz2")))
        end -= 4;
    qsizetype last = end;
    while (last > 0 && !isDigit(path[last - 1]))
        --last;
    if (last == 0)
        return std::nullopt;
    // last is one past the final digit and first walks back to the run's start; for
    // frame_005.img.bz2, end is 13, last 9 and first 6, which gives position 6 and length 3.
    qsizetype first = last - 1;
    while (first > 0 && isDigit(path[first - 1]))
        --first;
    return DigitRun{first, last - first};
}

std::optional<int> frameNumber(const QString& path)
{
    const std::optional<DigitRun> run = findDigitRun(path);
    if (!run)
        return std::nullopt;
    bool ok = false;
    const int n = QStringView(path).mid(run->position, run->length).toInt(&ok, 10);
    return ok ? n : 0;
}
