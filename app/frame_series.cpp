#include "frame_series.h"

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <limits>

#include "main_window.h"

QString stepFrameNumber(const QString& path, const DigitRun& run, bool forward)
{
    QString out = path;
    const QChar first = QLatin1Char(forward ? '0' : '9');  // where a digit rolls over to
    const QChar last = QLatin1Char(forward ? '9' : '0');
    // The cycle has no 0: forward from 99..9 and backward from 0..01 wrap round it.
    const QString wrapFrom = forward ? QString(run.length, QLatin1Char('9'))
                                     : QString(run.length - 1, QLatin1Char('0')) + QLatin1Char('1');
    if (QStringView(path).mid(run.position, run.length) == wrapFrom) {
        const QString wrapTo = forward ? QString(run.length - 1, QLatin1Char('0')) + QLatin1Char('1')
                                       : QString(run.length, QLatin1Char('9'));
        return out.replace(run.position, run.length, wrapTo);
    }
    // Add or subtract one with carry, from the last digit of the run towards its first.
    for (qsizetype i = run.position + run.length - 1; i >= run.position; --i) {
        if (out[i] != last) {
            out[i] = QChar(out[i].unicode() + (forward ? 1 : -1));
            break;
        }
        out[i] = first;
    }
    return out;
}

bool frameFileOpens(const QString& path)
{
    std::ifstream file(path.toStdString());
    return file.is_open();
}

std::optional<QString> findSeriesNeighbour(const QString& current, bool forward,
                                           const std::function<bool(const QString&)>& opens)
{
    const std::optional<DigitRun> run = findDigitRun(current);
    if (!run)
        return std::nullopt;
    // The cycle holds 10^w - 1 numbers; after that many candidates each has been tried once.
    // Runs of 20 digits or more hold more numbers than any search could try: there the bound
    // is the largest count a 64-bit integer holds.
    uint64_t candidates = std::numeric_limits<uint64_t>::max();
    if (run->length < 20) {
        candidates = 1;
        for (qsizetype i = 0; i < run->length; ++i)
            candidates *= 10;
        candidates -= 1;
    }
    QString candidate = current;
    for (uint64_t i = 0; i < candidates; ++i) {
        candidate = stepFrameNumber(candidate, *run, forward);
        if (opens(candidate))
            return candidate;
    }
    return std::nullopt;
}

void MainWindow::nextFrame() { switchnpFrame(true); }

void MainWindow::prevFrame() { switchnpFrame(false); }

void MainWindow::switchnpFrame(bool s)
{
    if (!frameFileOpens(currentFile)) {
        std::printf(" The current file does not exist. Provide a name for an existing image file.\n");
        std::fflush(stdout);
        return;
    }
    if (const std::optional<QString> found = findSeriesNeighbour(currentFile, s))
        loadFrame(*found);
}
