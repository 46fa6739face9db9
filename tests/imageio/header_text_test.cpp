/*
 * Tests the text helpers that header readers use on a raw header buffer. read_line copies one line
 * at a time into a fixed-capacity buffer, and HeaderLines walks a whole buffer with it.
 * split_header_line, split_words and trim cut the lines up. format_time and parse_time convert
 * between epoch seconds and text. parse_img_header and read_img_header build a key map from an IMG
 * header, and has_header_key looks keys up in that map. Table-driven cases feed each helper. For
 * read_line, every step's consumed count moves the read position on, so the cases check how
 * successive calls chain through one buffer.
 */
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "capture.h"
#include "header_buffer.h"
#include "header_text.h"

using testfiles::CaptureFd;

namespace {

// One call of read_line: the line it returns (nullopt for none) and the bytes it consumes.
struct LineStep {
    // When this is nullopt, read_line is expected to return a null pointer. consumed is the value
    // read_line leaves in its in/out size argument, and the test then adds it to the read
    // position.
    std::optional<std::string> line;
    int32_t consumed;
};

struct ReadLineCase {
    const char* name;
    std::string bytes;  // the whole buffer: `end` is right behind it
    // Passed as the size argument on every call; dest has this many chars, so one is needed for
    // the terminating NUL.
    int32_t capacity;
    std::vector<LineStep> steps;
};

std::string repeat(char c, size_t n) { return std::string(n, c); }

// A single 0xFF byte. It ends reading only as the first byte of a call; inside a line it is kept
// as an ordinary character.
const std::string END_MARK(1, '\xFF');

// Worked example, LongLineComesInTwoParts: capacity 255 leaves room for 254 characters plus NUL,
// so the first call gives 254 'a' and consumes 254. The second call gives the remaining 46 'a' and
// the LF, consuming 47. The third call finds nothing left and gives nullopt with 0 consumed.
const ReadLineCase READ_LINE_CASES[] = {
    {"EndMarkFirstIsNoLine", END_MARK + "abc\n", 255, {{std::nullopt, 1}}},
    {"LongLineComesInTwoParts",
     repeat('a', 300) + "\n",
     255,
     {{repeat('a', 254), 254}, {repeat('a', 46) + "\n", 47}, {std::nullopt, 0}}},
    {"LineOfCapacityMinusOneThenItsLineFeed",
     repeat('b', 254) + "\nc\n",
     255,
     {{repeat('b', 254), 254}, {"\n", 1}, {"c\n", 2}}},
    {"NulEndsALineOfItsOwn",
     std::string("ab\0\0cd\n", 7),
     255,
     {{"ab", 3}, {"", 1}, {"cd\n", 3}, {std::nullopt, 0}}},
    {"EndMarkInsideLineStaysInIt",
     "ab" + END_MARK + std::string(2, '\0'),
     255,
     {{"ab" + END_MARK, 3}, {"", 1}, {"", 1}, {std::nullopt, 0}}},
    {"CarriageReturnIsOrdinary", "a\r\nb\r\n", 255, {{"a\r\n", 3}, {"b\r\n", 3}}},
    {"CapacityTwoTakesOneByte", "ab\n", 2, {{"a", 1}, {"b", 1}, {"\n", 1}, {std::nullopt, 0}}},
    {"CapacityOneGivesEmptyText", "abc", 1, {{"", 0}, {"", 0}}},
    {"UnendedLineStopsAtBufferEnd", "xyz", 255, {{"xyz", 3}, {std::nullopt, 0}}},
    {"EmptyBufferHasNoLine", "", 255, {{std::nullopt, 0}}},
};

void PrintTo(const ReadLineCase& c, std::ostream* os) { *os << c.name; }

class ReadLineTest : public testing::TestWithParam<ReadLineCase> {};

TEST_P(ReadLineTest, StepsThroughBuffer)
{
    const ReadLineCase& c = GetParam();
    // Exactly sized heap copy: a read past `end` is caught by the address sanitizer.
    std::unique_ptr<unsigned char[]> bytes(new unsigned char[c.bytes.size() + 1]);
    std::memcpy(bytes.get(), c.bytes.data(), c.bytes.size());
    const unsigned char* end = bytes.get() + c.bytes.size();
    const unsigned char* pos = bytes.get();
    // At least one element, so dest.data() stays a valid pointer even for a zero capacity. The '?'
    // fill makes untouched bytes visible.
    std::vector<char> dest(c.capacity > 0 ? c.capacity : 1, '?');
    for (size_t i = 0; i < c.steps.size(); ++i) {
        SCOPED_TRACE("step " + std::to_string(i));
        // size goes in as the capacity and comes back as the number of source bytes consumed, so
        // it must be reset before every call.
        int32_t size = c.capacity;
        const char* line = read_line(dest.data(), pos, size, end);
        EXPECT_EQ(size, c.steps[i].consumed);
        if (c.steps[i].line) {
            ASSERT_NE(line, nullptr);
            // The returned text lives in the caller's buffer: read_line hands back dest itself,
            // not new storage.
            EXPECT_EQ(line, dest.data());
            EXPECT_EQ(std::string(line), *c.steps[i].line);
        } else {
            EXPECT_EQ(line, nullptr);
        }
        // Chaining steps depends on this advance. A call that consumes 0 leaves pos where it was,
        // as in CapacityOneGivesEmptyText, where both calls give "" and the position never moves.
        pos += size;
    }
}

// Test names come from the case names; PrintTo above keeps failure messages to that name instead
// of a dump of the raw bytes.
INSTANTIATE_TEST_SUITE_P(HeaderText, ReadLineTest, testing::ValuesIn(READ_LINE_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// With size 0, read_line returns dest unchanged, consumes nothing and does not even write a
// terminating NUL.
TEST(ReadLine, CapacityZeroTouchesNothing)
{
    const unsigned char src[] = {'a', '\n'};
    char dest = '?';
    int32_t size = 0;
    EXPECT_EQ(read_line(&dest, src, size, src + 2), &dest);
    EXPECT_EQ(size, 0);
    EXPECT_EQ(dest, '?');
}

// Each line holds at most 254 characters, so the expected count holds only if HEADER_BUFFER_SIZE
// is 32 * 254 + 64 = 8192. Without any LF or NUL, lines end only where capacity or the buffer
// does.
TEST(HeaderLines, WalksAFullBufferWithoutAnyLineEndToItsEnd)
{
    std::unique_ptr<unsigned char[]> buffer(new unsigned char[HEADER_BUFFER_SIZE]);
    std::memset(buffer.get(), 'A', HEADER_BUFFER_SIZE);
    HeaderLines lines(buffer.get(), buffer.get() + HEADER_BUFFER_SIZE);
    size_t total = 0, count = 0;
    while (const char* line = lines.next()) {
        total += std::strlen(line);
        ++count;
    }
    EXPECT_EQ(total, HEADER_BUFFER_SIZE);
    EXPECT_EQ(count, 33u);  // 32 lines of 254 characters and the last 64
}

// The mark replaces the final LF of "two\n", so the second line is "two\xFF". Each remaining zero
// byte then forms an empty line of its own, consuming 1. That gives HEADER_BUFFER_SIZE - 8 empty
// lines before next returns null at the buffer end.
TEST(HeaderLines, StopsAtEndMarkAfterZeroTail)
{
    // As a header read leaves it: content, end mark on the last byte read, zeros behind.
    std::vector<unsigned char> buffer(HEADER_BUFFER_SIZE, 0);
    const std::string text = "one\ntwo\n";
    std::memcpy(buffer.data(), text.data(), text.size());
    buffer[text.size() - 1] = HEADER_END_MARK;
    HeaderLines lines(buffer.data(), buffer.data() + buffer.size());
    EXPECT_STREQ(lines.next(), "one\n");
    EXPECT_STREQ(lines.next(), "two\xFF");
    size_t nul_lines = 0;
    while (const char* line = lines.next()) {
        EXPECT_STREQ(line, "");
        ++nul_lines;
    }
    EXPECT_EQ(nul_lines, HEADER_BUFFER_SIZE - text.size());
}

struct SplitCase {
    const char* name;
    std::string line;
    std::vector<std::string> words;
};

// Separators seen here are blank, ':', '=', '(', ',' and ')', and a run of them counts as one gap;
// tab and quotes are ordinary. CR or LF ends the line. The result always ends with an empty entry,
// and a trailing separator run adds one more: "KEY=(1, 2)" gives KEY, 1, 2, then "" for the
// closing ')' and "" at the end.
const SplitCase SPLIT_CASES[] = {
    {"CommentLine", "# Pixel_size 0.5 m\r\n", {"", "Pixel_size", "0.5", "m", ""}},
    {"ColonAndBlank",
     "X-Binary-Size-Fastest-Dimension: 2463",
     {"X-Binary-Size-Fastest-Dimension", "2463", ""}},
    {"OnlyLineFeed", "\n", {"", ""}},
    {"OnlyBlanks", "    ", {"", ""}},
    {"EmptyText", "", {"", ""}},
    {"BlankBeforeCrLf", "# Exposure_time 0.1 m \r\n", {"", "Exposure_time", "0.1", "m", "", ""}},
    {"TabIsNoSeparator", "a\tb c", {"a\tb", "c", ""}},
    {"QuotesAreOrdinary", "id \"a b\"", {"id", "\"a", "b\"", ""}},
    {"SeparatorRunsAreOneGap", "KEY=(1, 2)", {"KEY", "1", "2", "", ""}},
    {"LeadingBlanksSkipped", "   lead word", {"lead", "word", ""}},
    {"CarriageReturnEndsLine", "a\rb", {"a", ""}},
    {"LineFeedEndsLine", "a b\nc d", {"a", "b", ""}},
    {"EndMarkIsOrdinary", "a\xFF", {"a\xFF", ""}},
};

void PrintTo(const SplitCase& c, std::ostream* os) { *os << c.name; }

class SplitHeaderLineTest : public testing::TestWithParam<SplitCase> {};

TEST_P(SplitHeaderLineTest, Words)
{
    // Prefilled so the test shows the call replaces the vector's contents rather than appending to
    // them.
    std::vector<std::string> words = {"stale", "words"};
    split_header_line(GetParam().line.c_str(), words);
    EXPECT_EQ(words, GetParam().words);
}

INSTANTIATE_TEST_SUITE_P(HeaderText, SplitHeaderLineTest, testing::ValuesIn(SPLIT_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

struct TrimCase {
    std::string text;
    std::string trimmed;
    size_t offset;  // where the result starts inside the text
};

// trim returns a pointer into the same buffer, past the leading whitespace, and writes a NUL after
// the last non-whitespace character. "\t\v\fx y \n" starts at offset 3 and ends after 'y'; a 0xFF
// byte counts as non-whitespace.
TEST(Trim, CutsBothEndsInPlace)
{
    const TrimCase cases[] = {
        {"", "", 0},
        {" \t \t", "", 0},
        {"  60-0123\r\n", "60-0123", 2},
        {"abc", "abc", 0},
        {"\t\v\fx y \n", "x y", 3},
        {"\xFF ", "\xFF", 0},
    };
    for (const TrimCase& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<char> text(c.text.begin(), c.text.end());
        // trim writes into its argument, so it needs a writable, NUL-terminated copy.
        text.push_back('\0');
        char* result = trim(text.data());
        EXPECT_EQ(std::string(result), c.trimmed);
        EXPECT_EQ(static_cast<size_t>(result - text.data()), c.offset);
        // The characters before the result stay in the buffer.
        EXPECT_EQ(std::string(text.data(), c.offset), c.text.substr(0, c.offset));
    }
}

// Runs the time conversions under a German time locale and a non-UTC zone, restoring both.
class TimeTest : public testing::Test {
protected:
    // Both settings are global to the process, so they are saved here and put back in TearDown for
    // the tests that follow.
    void SetUp() override
    {
        // Copied into a std::string because a later setlocale call may overwrite the text the
        // returned pointer refers to.
        saved_locale_ = std::setlocale(LC_TIME, nullptr);
        const char* tz = std::getenv("TZ");
        had_tz_ = tz != nullptr;
        // An unset TZ and an empty one differ, so had_tz_ is kept apart and TearDown unsets TZ
        // instead of setting it empty.
        saved_tz_ = tz ? tz : "";
        setenv("TZ", "America/New_York", 1);
        // tzset makes the C time functions pick up the changed TZ value.
        tzset();
        // false when the locale is not installed; the test that needs it then skips.
        german_ = std::setlocale(LC_TIME, "de_DE.UTF-8") != nullptr;
    }
    void TearDown() override
    {
        std::setlocale(LC_TIME, saved_locale_.c_str());
        if (had_tz_)
            setenv("TZ", saved_tz_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    // Lets the tests check that format_time and parse_time leave the LC_TIME setting as they found
    // it.
    std::string time_locale() { return std::setlocale(LC_TIME, nullptr); }
    bool german_ = false;

private:
    std::string saved_locale_;
    std::string saved_tz_;
    bool had_tz_ = false;
};

struct TimeCase {
    int64_t epoch;
    const char* format;
    const char* text;
};

// Expected texts are UTC with English day and month names, although the zone and locale set up
// above differ. The cases cover a negative epoch (-86400) and 4102444800, which is above 2^31 and
// so needs the 64-bit epoch.
const TimeCase TIME_CASES[] = {
    {0, "%d %b %Y %H:%M:%S", "01 Jan 1970 00:00:00"},
    {1300000000, "%d %b %Y %H:%M:%S", "13 Mar 2011 07:06:40"},
    {1293839999, "%a %b %d %H:%M:%S %Y", "Fri Dec 31 23:59:59 2010"},
    {1719792000, "%Y-%m-%dT%H:%M:%S", "2024-07-01T00:00:00"},
    {-86400, "%d %b %Y %H:%M:%S", "31 Dec 1969 00:00:00"},
    {4102444800, "%d %b %Y %H:%M:%S", "01 Jan 2100 00:00:00"},
};

TEST_F(TimeTest, FormatAndParseAreUtcWithEnglishNamesAndKeepTheLocale)
{
    if (!german_)
        GTEST_SKIP() << "de_DE.UTF-8 is not installed";
    const std::string before = time_locale();
    for (const TimeCase& c : TIME_CASES) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(format_time(c.epoch, c.format), c.text);
        EXPECT_EQ(time_locale(), before);
        // Preset to a value no case expects, so a successful parse that wrote nothing would show.
        int64_t epoch = 42;
        EXPECT_EQ(parse_time(epoch, c.text, c.format), 1);
        EXPECT_EQ(epoch, c.epoch);
        EXPECT_EQ(time_locale(), before);
    }
}

TEST_F(TimeTest, ParseIgnoresTextBehindTheFormat)
{
    int64_t epoch = 0;
    // The fraction and LF after the seconds are not in the format and are ignored.
    EXPECT_EQ(parse_time(epoch, "2011-03-13T07:06:40.123\n", "%Y-%m-%dT%H:%M:%S"), 1);
    EXPECT_EQ(epoch, 1300000000);
}

TEST_F(TimeTest, MismatchReturnsZeroAndKeepsEpoch)
{
    // A cut-off ISO text, empty text, a German month name that English %b does not match, and
    // plain garbage.
    const char* texts[] = {"2011-03-13T07:06", "", "13 Mär 2011 07:06:40", "garbage"};
    const std::string before = time_locale();
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        int64_t epoch = 77;
        // Only the cut-off ISO text contains '-', so it alone is checked against the ISO format.
        const char* format = std::strchr(text, '-') ? "%Y-%m-%dT%H:%M:%S" : "%d %b %Y %H:%M:%S";
        EXPECT_EQ(parse_time(epoch, text, format), 0);
        EXPECT_EQ(epoch, 77);
        EXPECT_EQ(time_locale(), before);
    }
}

TEST_F(TimeTest, FormatGivesEmptyTextWhenTooLongOrUnrepresentable)
{
    // A 196-character plain format still comes back whole, but 197 characters give empty text.
    // INT64_MAX cannot be turned into a calendar time and also gives empty text.
    EXPECT_EQ(format_time(0, std::string(196, 'x').c_str()), std::string(196, 'x'));
    EXPECT_EQ(format_time(0, std::string(197, 'x').c_str()), "");
    EXPECT_EQ(format_time(INT64_MAX, "%Y"), "");
}

struct WordsCase {
    std::string text;
    std::vector<std::string> words;
};

// As with split_header_line, CR or LF ends the text and tab is not a separator. A trailing run of
// blanks gives one extra empty entry before the final one: "a b  " gives a, b, "", "".
TEST(SplitWords, EndsWithOneEmptyEntry)
{
    const WordsCase cases[] = {
        {"a b", {"a", "b", ""}},
        {"a b  ", {"a", "b", "", ""}},
        {"", {"", ""}},
        {"   ", {"", ""}},
        {"a\tb c", {"a\tb", "c", ""}},
        {"a b\nc d", {"a", "b", ""}},
        {"a b\rc", {"a", "b", ""}},
        {"  lead", {"lead", ""}},
        {" a.cbf  b.cbf ", {"a.cbf", "b.cbf", "", ""}},
    };
    for (const WordsCase& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(split_words(c.text.c_str()), c.words);
    }
}

// Only the leading number counts, and text without one gives 0. The integer reading stops at '.'
// or 'e', so "1e3" gives 1. "99999999999" gives 1e11 as a float but 0 as an integer, since it does
// not fit int32_t.
TEST(StringToNumber, ReadsTheLeadingNumber)
{
    struct Case {
        const char* text;
        float real;
        int32_t integer;
    };
    const Case cases[] = {
        {"3.5abc", 3.5f, 3}, {"  -2", -2.0f, -2}, {"abc", 0.0f, 0},         {"", 0.0f, 0},
        {"1e3", 1000.0f, 1}, {"+7.25", 7.25f, 7}, {"99999999999", 1e11f, 0}, {"0.5", 0.5f, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(string_to_float(c.text), c.real);
        EXPECT_EQ(string_to_int(c.text), c.integer);
    }
}

// Lines from "{" up to "}" are read. The key is everything before '=', keeping the trailing blank
// in "KEY WITH BLANKS ". The value skips the blanks and '=' after it and ends before the last ';',
// keeping the LF where there is none. A duplicate key keeps its last value, the "{ignored" line is
// skipped, and AFTER lies beyond "}" and is never read.
TEST(ImgHeader, ReadsKeyValueLinesUntilClosingBrace)
{
    const std::vector<unsigned char> buffer = make_header_buffer(
        "{\nHEADER_BYTES=  512;\nKEY WITH BLANKS = == value ; x;\nDUP=1;\nDUP=2;\nNOSEMI=abc\n"
        "EMPTY=;\n{ignored\n}\nAFTER=1;\n");
    testing::internal::CaptureStdout();
    const ImgHeaderKeys keys = parse_img_header(buffer.data());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    const ImgHeaderKeys expected = {
        {"HEADER_BYTES", "512"}, {"KEY WITH BLANKS ", "value ; x"}, {"DUP", "2"},
        {"NOSEMI", "abc\n"},     {"EMPTY", ""},
    };
    EXPECT_EQ(keys, expected);
}

TEST(ImgHeader, LineWithoutEqualsIsAnError)
{
    // On a line without '=', read_img_header returns false after printing the line with its LF.
    // Keys read before that line stay in the map.
    const std::vector<unsigned char> buffer = make_header_buffer("{\nA=1;\nBAD LINE\nB=2;\n}\n");
    ImgHeaderKeys keys;
    CaptureFd capture(1);
    EXPECT_FALSE(read_img_header(buffer.data(), keys));
    EXPECT_EQ(capture.text(), "Error? Can't find '=' in IMG header line 'BAD LINE\n'\n");
    EXPECT_EQ(keys, (ImgHeaderKeys{{"A", "1"}}));
}

// parse_img_header reports the same error by throwing HeaderExit with status 1 instead of
// returning false.
TEST(ImgHeader, ParseIsFatalForTheHeaderOnMissingEquals)
{
    // Fatal for the header, not for the process: the caller that reads files decides to end.
    const std::vector<unsigned char> buffer = make_header_buffer("{\nBAD;\n}\n");
    CaptureFd capture(1);
    int status = 0;
    try {
        parse_img_header(buffer.data());
    } catch (const HeaderExit& fatal) {
        status = fatal.status;
    }
    EXPECT_EQ(status, 1);
    EXPECT_EQ(capture.text(), "Error? Can't find '=' in IMG header line 'BAD'\n");
}

// With nothing but '=' bytes, the whole buffer forms lines of an empty key. The result is a single
// "" key, and reading still counts as success.
TEST(ImgHeader, TextWithoutClosingBraceStopsAtBufferEnd)
{
    // No end mark, no zero, no line end anywhere: still nothing read beyond the buffer.
    std::vector<unsigned char> buffer(HEADER_BUFFER_SIZE, '=');
    ImgHeaderKeys keys;
    EXPECT_TRUE(read_img_header(buffer.data(), keys));
    EXPECT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys.begin()->first, "");
}

// A key starting with 'x' is a list: the 'x' is dropped, the rest is split at '|', and every
// alternative is printed and looked up. The call is true if any alternative is a key. The 'x' key
// itself is never looked up, so "xA" is false although "xA" is in the map. Other keys are looked
// up exactly, with no output.
TEST(ImgHeader, HasHeaderKeyWithAlternatives)
{
    const ImgHeaderKeys keys = {{"B", "1"}, {"xA", "2"}};
    struct Case {
        const char* key;
        bool found;
        const char* out;
    };
    const Case cases[] = {
        {"xA|B", true, "ALTERNATIVE A\nALTERNATIVE B\n"},
        {"xB|A", true, "ALTERNATIVE B\nALTERNATIVE A\n"},
        {"xA|C", false, "ALTERNATIVE A\nALTERNATIVE C\n"},
        {"xA", false, "ALTERNATIVE A\n"},
        {"x", false, "ALTERNATIVE \n"},
        {"B", true, ""},
        {"A", false, ""},
        {"", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        CaptureFd capture(1);
        EXPECT_EQ(has_header_key(keys, c.key), c.found);
        EXPECT_EQ(capture.text(), c.out);
    }
}

}  // namespace
