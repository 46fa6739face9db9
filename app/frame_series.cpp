#include "frame_series.h"

#include <QCoreApplication>
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "graphics_view.h"
#include "main_window.h"
#include "main_window_ui.h"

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
    // A FIFO would hold the open until some other program writes to it; it is no frame. What
    // cannot be looked up cannot be opened either: the usual answer for a missing number, found
    // without the stream's own set-up.
    struct stat st;
    const std::string name = path.toStdString();
    if (stat(name.c_str(), &st) != 0 || S_ISFIFO(st.st_mode))
        return false;
    std::ifstream file(name);
    return file.is_open();
}

SeriesSearch findSeriesNeighbour(const QString& current, bool forward,
                                 const std::function<bool(const QString&)>& opens, uint64_t bound)
{
    const std::optional<DigitRun> run = findDigitRun(current);
    if (!run)
        return {};
    // The cycle holds 10^w - 1 numbers; after that many candidates each has been tried once.
    // Runs of 20 digits or more hold more numbers than any search could try: there the cycle
    // counts as the largest count a 64-bit integer holds.
    uint64_t cycle = std::numeric_limits<uint64_t>::max();
    if (run->length < 20) {
        cycle = 1;
        for (qsizetype i = 0; i < run->length; ++i)
            cycle *= 10;
        cycle -= 1;
    }
    const uint64_t candidates = std::min(cycle, bound);
    QString candidate = current;
    for (uint64_t i = 0; i < candidates; ++i) {
        candidate = stepFrameNumber(candidate, *run, forward);
        if (opens(candidate))
            return {candidate, false};
    }
    return {std::nullopt, candidates < cycle};
}

namespace {

bool allDigits(const std::string& s, size_t from, size_t n)
{
    for (size_t i = from; i < from + n; ++i)
        if (s[i] < '0' || s[i] > '9')
            return false;
    return true;
}

}  // namespace

std::optional<std::vector<std::string>> folderNames(const std::string& folder)
{
    DIR* d = opendir(folder.c_str());
    if (!d)
        return std::nullopt;
    std::vector<std::string> names;
    while (const dirent* e = readdir(d))
        names.emplace_back(e->d_name);
    closedir(d);
    return names;
}

SeriesSearch findSeriesFile(const QString& current, bool forward, const FolderLister& list)
{
    const std::optional<DigitRun> run = findDigitRun(current);
    if (!run)
        return {};
    // Byte strings as frameFileOpens hands them to the system; the digits are ASCII, so the run
    // keeps its length.
    const std::string before = QStringView(current).left(run->position).toString().toStdString();
    const std::string after = QStringView(current).mid(run->position + run->length).toString().toStdString();
    const std::string number = QStringView(current).mid(run->position, run->length).toString().toStdString();
    const size_t width = number.size();

    // The run lies in one component of the path: the names of the folder above it that differ
    // from that component only in the run's digits are the series.
    const size_t slash = before.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string(".") : before.substr(0, slash + 1);
    const std::string head = slash == std::string::npos ? before : before.substr(slash + 1);
    const std::string tail = after.substr(0, after.find('/'));
    const std::optional<std::vector<std::string>> names = list(folder);
    if (!names)
        return findSeriesNeighbour(current, forward, frameFileOpens, kUnlistedSearchBound);

    // Equal widths compare as numbers when compared as text. The cycle holds 1 to 9..9: the
    // numbers past the current one in the step's direction come first, then the rest from the
    // other end, the current number last; 0..0 is never reached.
    const std::string zero(width, '0');
    std::vector<std::string> numbers;
    for (const std::string& name : *names) {
        if (name.size() != head.size() + width + tail.size() || name.compare(0, head.size(), head) != 0 ||
            name.compare(head.size() + width, tail.size(), tail) != 0 || !allDigits(name, head.size(), width))
            continue;
        std::string m = name.substr(head.size(), width);
        if (m != zero)
            numbers.push_back(std::move(m));
    }
    const auto afterWrap = [&](const std::string& m) { return forward ? m <= number : m >= number; };
    std::sort(numbers.begin(), numbers.end(), [&](const std::string& a, const std::string& b) {
        if (afterWrap(a) != afterWrap(b))
            return afterWrap(b);
        return forward ? a < b : a > b;
    });
    for (const std::string& m : numbers) {
        const QString candidate = QString(current).replace(run->position, run->length, QString::fromLatin1(m.c_str()));
        if (frameFileOpens(candidate))
            return {candidate, false};
    }
    return {};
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
    const SeriesSearch search = findSeriesFile(currentFile, s);
    if (search.file) {
        loadSteppedFrame(*search.file);
    } else if (search.boundReached) {
        std::printf("No other frame of the series found within %llu numbers\n",
                    static_cast<unsigned long long>(kUnlistedSearchBound));
        std::fflush(stdout);
    }
}

void MainWindow::loadSteppedFrame(const QString& file)
{
    // While a key is held its repeats queue up faster than frames load, and the view's posted
    // repaint would wait behind all of them: the step paints its frame itself, once and whole
    // (picture and overlays), before the next step is taken. Without updates the load paints
    // nothing halfway; the scene's queued changes are taken in before the paint, not after it.
    QWidget* viewport = ui->graphicsView->viewport();
    viewport->setUpdatesEnabled(false);
    loadFrame(file);
    QCoreApplication::sendPostedEvents(ui->graphicsView->graphicsScene(), QEvent::MetaCall);
    viewport->setUpdatesEnabled(true);
    viewport->repaint();
}
