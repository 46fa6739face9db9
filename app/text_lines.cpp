#include "text_lines.h"

#include <QFile>
#include <QIODevice>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

#include "number_text.h"

namespace {

const size_t kBlockSize = 1 << 20;

bool isSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Tokens made only of digits, signs, points and exponent letters read the same with read_number
// as with Qt whenever read_number takes the whole token; anything else (inf, nan, other letters,
// bytes of UTF-8 white space that Qt trims, overflow) goes to Qt's own conversion.
bool isNumberChar(char c, bool real)
{
    return (c >= '0' && c <= '9') || c == '+' || c == '-' || (real && (c == '.' || c == 'e' || c == 'E'));
}

bool onlyNumberChars(std::string_view token, bool real)
{
    for (char c : token)
        if (!isNumberChar(c, real))
            return false;
    return true;
}

}  // namespace

LineReader::LineReader(QIODevice& device)
    : device_(device), buffer_(new char[kBlockSize]), capacity_(kBlockSize)
{
}

bool LineReader::fill()
{
    if (begin_ > 0) {
        // Only the unfinished line moves, and once a line spans several blocks it already starts
        // at 0: every byte moves at most once per block boundary it sits behind.
        std::memmove(buffer_.get(), buffer_.get() + begin_, end_ - begin_);
        end_ -= begin_;
        scan_ -= begin_;
        begin_ = 0;
    }
    if (capacity_ - end_ < kBlockSize) {
        const size_t grown = std::max(capacity_ * 2, end_ + kBlockSize);
        std::unique_ptr<char[]> larger(new char[grown]);
        std::memcpy(larger.get(), buffer_.get(), end_);
        buffer_ = std::move(larger);
        capacity_ = grown;
    }
    const qint64 n = device_.read(buffer_.get() + end_, static_cast<qint64>(capacity_ - end_));
    if (n < 0)
        failed_ = true;
    if (n <= 0) {
        atEnd_ = true;
        return false;
    }
    end_ += static_cast<size_t>(n);
    return true;
}

bool LineReader::next(std::string_view& line)
{
    for (;;) {
        if (first_) {
            if (end_ - begin_ < 3 && !atEnd_) {
                fill();
                continue;
            }
            first_ = false;
            if (end_ - begin_ >= 3 && std::memcmp(buffer_.get() + begin_, "\xEF\xBB\xBF", 3) == 0)
                scan_ = begin_ += 3;
        }
        const char* data = buffer_.get();
        if (const void* nl = std::memchr(data + scan_, '\n', end_ - scan_)) {
            const size_t at = static_cast<size_t>(static_cast<const char*>(nl) - data);
            const size_t from = begin_;
            scan_ = begin_ = at + 1;
            if (skipping_) {
                skipping_ = false;
                continue;
            }
            if (at - from > kLongestLine) {
                ++longLines_;
                continue;
            }
            line = std::string_view(data + from, at - from);
            return true;
        }
        scan_ = end_;
        if (!skipping_ && end_ - begin_ > kLongestLine) {
            skipping_ = true;
            ++longLines_;
        }
        // What is held of a line being skipped is dropped, so the buffer never grows for it.
        if (skipping_)
            begin_ = scan_ = end_ = 0;
        if (!atEnd_ && fill())
            continue;
        if (begin_ == end_ || skipping_)
            return false;
        // The last line has no "\n".
        line = std::string_view(buffer_.get() + begin_, end_ - begin_);
        scan_ = begin_ = end_;
        return true;
    }
}

size_t splitTokens(std::string_view line, std::string_view* tokens, size_t limit)
{
    size_t count = 0;
    size_t i = 0;
    const size_t n = line.size();
    while (count < limit) {
        while (i < n && isSpace(line[i]))
            ++i;
        if (i == n)
            break;
        const size_t start = i;
        while (i < n && !isSpace(line[i]))
            ++i;
        tokens[count++] = line.substr(start, i - start);
    }
    return count;
}

double tokenToDouble(std::string_view token)
{
    double value = 0.0;
    const char* end = nullptr;
    const char* first = token.data();
    const char* last = first + token.size();
    if (onlyNumberChars(token, true) && read_number(first, last, value, &end) == NumberRead::ok &&
        end == last)
        return value;
    bool ok = false;
    value = QString::fromUtf8(first, static_cast<qsizetype>(token.size())).toDouble(&ok);
    return ok ? value : 0.0;
}

int32_t tokenToInt(std::string_view token)
{
    int32_t value = 0;
    const char* end = nullptr;
    const char* first = token.data();
    const char* last = first + token.size();
    if (onlyNumberChars(token, false) && read_number(first, last, value, &end) == NumberRead::ok &&
        end == last)
        return value;
    bool ok = false;
    value = QString::fromUtf8(first, static_cast<qsizetype>(token.size())).toInt(&ok, 10);
    return ok ? value : 0;
}

void reportLongLines(const LineReader& lines, const QString& kind, const QString& file)
{
    if (lines.longLinesSkipped() > 0)
        reportFileProblem(QStringLiteral("%1 \"%2\": skipped %3 line(s) longer than %4 bytes")
                              .arg(kind, file, QString::number(lines.longLinesSkipped()),
                                   QString::number(LineReader::kLongestLine)));
}

void reportSetCut(const QString& kind, const QString& file, size_t kept)
{
    reportFileProblem(QStringLiteral("cannot hold all of %1 \"%2\": not enough memory; the first %3 records are kept")
                          .arg(kind, file, QString::number(kept)));
}

void reportFileProblem(const QString& line)
{
    std::fprintf(stderr, "xelpor: %s\n", line.toLocal8Bit().constData());
    std::fflush(stderr);
}

bool openForReading(QFile& file, const QString& kind)
{
    const auto refuse = [&](const QString& why) {
        reportFileProblem(QStringLiteral("cannot open %1 \"%2\": %3").arg(kind, file.fileName(), why));
        return false;
    };
    const QString notRegular = QStringLiteral("not a regular file");
    // A FIFO without a writer blocks the open itself, and a device such as /dev/zero never ends:
    // such paths are not opened at all. Folders are left to QFile, which refuses them in its
    // own words.
    struct stat st;
    if (::stat(QFile::encodeName(file.fileName()).constData(), &st) == 0 && !S_ISREG(st.st_mode) &&
        !S_ISDIR(st.st_mode))
        return refuse(notRegular);
    if (!file.open(QIODevice::ReadOnly))
        return refuse(file.errorString());
    // The path may have been given to something else between the look and the open.
    if (::fstat(file.handle(), &st) != 0 || !S_ISREG(st.st_mode)) {
        file.close();
        return refuse(notRegular);
    }
    return true;
}
