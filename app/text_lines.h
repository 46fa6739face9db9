// Reading whitespace-separated text files line by line, as the prediction and spot loaders do:
// a streaming line reader, the token splitter and the token-to-number conversions.
#pragma once
#include <QString>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

class QFile;
class QIODevice;

// Hands out the lines of an open device one by one, reading it in large blocks. The lines hold
// no "\n" (a "\r" before it stays, as white space). A UTF-8 byte-order mark at the start of the
// data is skipped. A line longer than kLongestLine bytes is skipped whole, without ever being
// held: no set file has such lines (theirs are under a hundred bytes), and a file of one endless
// line must not take the memory.
class LineReader {
public:
    static constexpr size_t kLongestLine = size_t{1} << 20;

    explicit LineReader(QIODevice& device);
    // The next line, valid until the next call; false at the end of the data or on a read error.
    bool next(std::string_view& line);
    // True when the device reported a read error (the lines before it were handed out).
    bool failed() const { return failed_; }
    // How many lines were skipped for being longer than kLongestLine.
    size_t longLinesSkipped() const { return longLines_; }

private:
    bool fill();

    QIODevice& device_;
    // Left uninitialised: only the bytes read into it are ever looked at, and clearing a large
    // block for every small file would cost more than reading the file.
    std::unique_ptr<char[]> buffer_;
    size_t capacity_ = 0;
    size_t begin_ = 0;  // start of the unread data
    size_t scan_ = 0;   // where the search for the next "\n" goes on
    size_t end_ = 0;    // end of the data read so far
    bool atEnd_ = false;
    bool failed_ = false;
    bool first_ = true;
    bool skipping_ = false;  // inside a line that is too long, up to its "\n"
    size_t longLines_ = 0;
};

// One line on standard error when lines of the file were skipped for their length; `kind` names
// the file's kind ("spot file").
void reportLongLines(const LineReader& lines, const QString& kind, const QString& file);

// Splits a line at runs of ASCII white space (blank, \t, \n, \v, \f, \r); leading and trailing
// white space give no empty token. Stores at most `limit` tokens and returns how many it stored:
// `limit` means "limit or more", which is all the loaders need to know.
size_t splitTokens(std::string_view line, std::string_view* tokens, size_t limit);

// A token as a double or an int the way Qt's QString::toDouble and QString::toInt (base 10) read
// it: the whole token must be the number, otherwise (or when it overflows) the result is 0.
double tokenToDouble(std::string_view token);
int32_t tokenToInt(std::string_view token);

// One line on standard error for a set file that memory could not hold to its end: the `kept`
// records before it stay.
void reportSetCut(const QString& kind, const QString& file, size_t kept);

// Writes one line about a file that could not be read to standard error.
void reportFileProblem(const QString& line);

// Opens the file for reading; when that fails, reports it as `cannot open <kind> "<name>": <why>`.
// Only regular files are opened: anything else (a device, a FIFO, a folder) is refused so.
bool openForReading(QFile& file, const QString& kind);
