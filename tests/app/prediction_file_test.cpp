/*
 * Exercises the prediction-file readers in their text and binary forms, the choice between the two
 * forms, and the resolution formula. Each table case writes its bytes to a file in a temporary
 * folder. It then reads the file back through readPredictionFile, or through one form's own
 * reader, while standard error is captured. Every record is compared field by field with a Want
 * through expectRecord. Text contents are built from refl lines and three-row matrices. Binary
 * contents are a 162-byte header of three 54-byte lines followed by 84-byte records, and both
 * forms give x and y 0.5 lower than stored.
 */
#include <QString>
#include <algorithm>
#include <filesystem>
#include <iterator>
#include <random>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "capture.h"
#include "prediction_file.h"
#include "test_files.h"

using namespace testfiles;

namespace {

// What a test checks of a record; NaN in `resolution` or `x` means "must be NaN".
struct Want {
    int h, k, l;
    // x and y are wanted after the readers' shift of minus 0.5: a stored 100.5 is wanted as 100.0.
    double x, y, z, a, b, sigmaZ;
    int flag;
    double zeta, angle, resolution;
    double sxx, syy, szz, sxy, sxz, syz;
};

// Integers are compared exactly and most doubles with EXPECT_DOUBLE_EQ. Resolution comes out of a
// square root, so it gets an absolute tolerance of 1e-12 instead. SCOPED_TRACE tags every failure
// with the case name and record index.
void expectRecord(const PredictionRecord& r, const Want& w, const std::string& where)
{
    SCOPED_TRACE(where);
    EXPECT_EQ(r.h, w.h);
    EXPECT_EQ(r.k, w.k);
    EXPECT_EQ(r.l, w.l);
    if (std::isnan(w.x))
        EXPECT_TRUE(std::isnan(r.x));
    else
        EXPECT_DOUBLE_EQ(r.x, w.x);
    EXPECT_DOUBLE_EQ(r.y, w.y);
    EXPECT_DOUBLE_EQ(r.z, w.z);
    EXPECT_DOUBLE_EQ(r.a, w.a);
    EXPECT_DOUBLE_EQ(r.b, w.b);
    EXPECT_DOUBLE_EQ(r.sigmaZ, w.sigmaZ);
    EXPECT_EQ(r.flag, w.flag);
    EXPECT_DOUBLE_EQ(r.zeta, w.zeta);
    EXPECT_DOUBLE_EQ(r.angle, w.angle);
    if (std::isnan(w.resolution))
        EXPECT_TRUE(std::isnan(r.resolution));
    else
        EXPECT_NEAR(r.resolution, w.resolution, 1e-12);
    EXPECT_DOUBLE_EQ(r.sxx, w.sxx);
    EXPECT_DOUBLE_EQ(r.syy, w.syy);
    EXPECT_DOUBLE_EQ(r.szz, w.szz);
    EXPECT_DOUBLE_EQ(r.sxy, w.sxy);
    EXPECT_DOUBLE_EQ(r.sxz, w.sxz);
    EXPECT_DOUBLE_EQ(r.syz, w.syz);
    // No Want field covers alpha: every record read here, in either form, must carry 0.
    EXPECT_EQ(r.alpha, 0.0);
}

// Paths reach the readers as QString, converted from UTF-8.
QString q(const std::string& s) { return QString::fromStdString(s); }

// ---------------------------------------------------------------------------------------------
// Text form

// A 15-token reflection line: tokens 9, 11 and 12 hold text that must not be read.
std::string refl(const std::string& hkl, const std::string& zeta = "0.5", const std::string& extra = "")
{
    // Token positions: 0 to 2 are h k l, 3 to 8 are x y z a b sigmaZ, 10 is flag, 13 is zeta and
    // 14 is angle. The default zeta of 0.5 lies above the 0.1 cut. extra appends tokens after the
    // angle, for example the six profile values.
    return hkl + " 100.5 200.25 12.75 3.5 2.5 1.25 junk 7 junk junk " + zeta + " 30" + extra + "\n";
}

// Three five-token matrix rows: two leading words that are not read, then one row of M = 0.1 I.
const std::string kIdentityTenth = "a b 0.1 0 0\nc d 0 0.1 0\ne f 0 0 0.1\n";
const double kRes122 = 1.0 / 0.3;  // (1,2,2) with M = 0.1 I: n = 0.1 * 3

Want plain(int h, int k, int l, double resolution, double zeta = 0.5)
{
    // Matches refl's fixed tokens: 100.5 and 200.25 come back 0.5 lower, flag is 7, angle is 30,
    // and there is no profile.
    return {h, k, l, 100.0, 199.75, 12.75, 3.5, 2.5, 1.25, 7, zeta, 30, resolution, 0, 0, 0, 0, 0, 0};
}

Want profiled(int h, int k, int l, double resolution)
{
    // These six values are the ones kProfile puts in tokens 15 to 20.
    Want w = plain(h, k, l, resolution);
    w.sxx = 1.5;
    w.syy = 2.5;
    w.szz = 3.5;
    w.sxy = -0.25;
    w.sxz = 0.125;
    w.syz = 0.5;
    return w;
}

const std::string kProfile = " 1.5 2.5 3.5 -0.25 0.125 0.5";

struct TextCase {
    const char* name;
    std::string content;
    std::vector<Want> want;
};

// Records must come out in file order, and no case may print anything. A resolution needs all
// three matrix rows before the reflection, and a fourth row sets later resolutions back to 0. M
// multiplies (h,k,l) as a column: row (0,0.1,0) sends (0,1,0) to length 0.1, so resolution 10, and
// (1,0,0) to 0. A zeta token that is not a number is cut like one below 0.1.
const TextCase kTextCases[] = {
    {"matrix first gives every reflection its resolution", kIdentityTenth + refl("1 2 2") + refl("0 0 1"),
     {plain(1, 2, 2, kRes122), plain(0, 0, 1, 10.0)}},
    {"reflections before the third matrix row get resolution 0",
     "r 0 0.1 0 0\n" + refl("1 2 2") + "r 1 0 0.1 0\n" + refl("1 2 2") + "r 2 0 0 0.1\n" + refl("1 2 2"),
     {plain(1, 2, 2, 0), plain(1, 2, 2, 0), plain(1, 2, 2, kRes122)}},
    {"no matrix: resolution 0", refl("3 4 5") + refl("-1 0 2"), {plain(3, 4, 5, 0), plain(-1, 0, 2, 0)}},
    {"a fourth matrix row ends the resolutions", kIdentityTenth + refl("1 2 2") + "x y 1 1 1\n" + refl("1 2 2"),
     {plain(1, 2, 2, kRes122), plain(1, 2, 2, 0)}},
    {"the matrix is M (h,k,l), not its transpose", "a b 0 0.1 0\nc d 0 0 0\ne f 0 0 0\n" + refl("0 1 0") + refl("1 0 0"),
     {plain(0, 1, 0, 10.0), plain(1, 0, 0, 0)}},
    {"reflection (0,0,0) has resolution 0", kIdentityTenth + refl("0 0 0"), {plain(0, 0, 0, 0)}},
    {"15 to 20 tokens carry no profile, 21 and more do",
     refl("1 0 0") + refl("2 0 0", "0.5", " 1 2 3 4 5") + refl("3 0 0", "0.5", kProfile) +
         refl("4 0 0", "0.5", kProfile + " 99 98 97"),
     {plain(1, 0, 0, 0), plain(2, 0, 0, 0), profiled(3, 0, 0, 0), profiled(4, 0, 0, 0)}},
    {"zeta below 0.1 is cut at loading, 0.1 is kept",
     refl("1 0 0", "0.09") + refl("2 0 0", "0.1") + refl("3 0 0", "-0.5") + refl("4 0 0", "zeta"),
     {plain(2, 0, 0, 0, 0.1)}},
    {"lines of other token counts are skipped",
     "\n1\n1 2\n1 2 3\n1 2 3 4\n1 2 3 4 5 6\n1 2 3 4 5 6 7 8 9 10 11 12 13 14\n   \t \n" + refl("5 6 7"),
     {plain(5, 6, 7, 0)}},
    {"tabs, runs of blanks, CR LF and no final newline",
     "\t a\t\tb  0.1 0 0\r\nc d 0 0.1 0\r\n  e f 0 0 0.1  \r\n" +
         std::string("  1\t2  2 100.5 200.25 12.75 3.5 2.5 1.25 j 7 j j 0.5 30\r"),
     {plain(1, 2, 2, kRes122)}},
    {"a UTF-8 byte-order mark does not hide the first token", "\xEF\xBB\xBF" + refl("1 2 3"), {plain(1, 2, 3, 0)}},
};

TEST(PredictionText, ReadsTheCases)
{
    TempDir dir;
    for (const TextCase& c : kTextCases) {
        const std::string path = dir.file("case.txt");
        write_file(path, c.content);
        CaptureFd err(2);
        // The ".txt" name makes readPredictionFile take the text form.
        const PredictionSet set = readPredictionFile(q(path));
        // Standard error must stay empty: neither a skipped line nor a zeta cut is reported.
        EXPECT_EQ(err.text(), "") << c.name;
        // ASSERT ends the test here, so the loop below never indexes past the records.
        ASSERT_EQ(set.records.size(), c.want.size()) << c.name;
        for (size_t i = 0; i < c.want.size(); ++i)
            expectRecord(set.records[i], c.want[i], std::string(c.name) + ", record " + std::to_string(i));
    }
}

struct TokenCase {
    const char* token;
    double asDouble;  // token 3 (x) + 0.5
    int asInt;        // token 0 (h)
};

// Numbers read the whole token or nothing, in the C locale; overflow counts as no number.
const TokenCase kTokenCases[] = {
    {"12", 12, 12},
    {"+7", 7, 7},
    {"-0", 0, 0},
    {"007", 7, 7},
    {"1.0", 1, 0},
    {"1.", 1, 0},
    {".5", 0.5, 0},
    {"2.5e2", 250, 0},
    {"1E+2", 100, 0},
    {"1,5", 0, 0},
    {"1e", 0, 0},
    {"1.5abc", 0, 0},
    {"0x10", 0, 0},
    {"+-1", 0, 0},
    {"abc", 0, 0},
    {"1e999", 0, 0},
    {"1e-400", 0, 0},
    {"2147483647", 2147483647.0, 2147483647},
    {"-2147483648", -2147483648.0, -2147483647 - 1},
    {"2147483648", 2147483648.0, 0},
    {"inf", INFINITY, 0},
    {"-INF", -INFINITY, 0},
    {"infinity", 0, 0},
    {"1\xC2\xA0", 1, 0},  // a trailing no-break space: trimmed for a double, not for an int
    {"\xC3\xA9", 0, 0},
};

TEST(PredictionText, ConvertsTokensLikeQt)
{
    TempDir dir;
    const std::string path = dir.file("tokens.txt");
    std::string content;
    for (const TokenCase& c : kTokenCases)
        content += std::string(c.token) + " 0 0 " + c.token + " 0 0 0 0 0 0 0 0 0 0.5 0\n";
    write_file(path, content);
    const PredictionSet set = readPredictionText(q(path));
    ASSERT_EQ(set.records.size(), std::size(kTokenCases));
    for (size_t i = 0; i < std::size(kTokenCases); ++i) {
        const TokenCase& c = kTokenCases[i];
        EXPECT_EQ(set.records[i].h, c.asInt) << c.token;
        // Adding back the subtracted 0.5 allows an exact comparison. The infinities survive it
        // unchanged, and a token that reads as no number gives 0.
        EXPECT_EQ(set.records[i].x + 0.5, c.asDouble) << c.token;
    }

    write_file(path, "nan 0 0 nan 0 0 0 0 0 0 0 0 0 nan 0\n");
    const PredictionSet nan = readPredictionText(q(path));
    ASSERT_EQ(nan.records.size(), 1u);  // a NaN zeta is not below the cut
    EXPECT_TRUE(std::isnan(nan.records[0].x));
    // A token that is not an integer reads as 0 for h.
    EXPECT_EQ(nan.records[0].h, 0);
}

TEST(PredictionText, ReadsLinesUpToTheLongestAndSkipsLongerOnes)
{
    TempDir dir;
    const std::string path = dir.file("long.txt");
    // Lines of nearly the longest length (longer than a read block, so they straddle blocks): a
    // reflection whose tokens are far apart, a matrix row split by long white space, a last
    // reflection after a long indent. Longer lines are skipped whole, however they end: a junk
    // line of several megabytes, and a reflection just one byte too long.
    const size_t longest = 1 << 20;
    // A single-token junk line of three million bytes must be skipped whole, not read in pieces.
    std::string content(3'000'000, 'x');
    content += "\n";
    std::string wide = refl("1 2 2");
    // Each of the 14 spaces becomes 60,000. The next search starts past the inserted run, so it
    // reaches the following original space. The result is about 840,000 bytes, under the limit.
    for (size_t p = wide.find(' '); p != std::string::npos; p = wide.find(' ', p + 60'001))
        wide.replace(p, 1, std::string(60'000, ' '));
    ASSERT_LT(wide.size(), longest);
    const std::string row = "e f 0 0", last = refl("0 0 1").substr(0, refl("0 0 1").size() - 1);
    // The third row is padded with tabs to exactly longest bytes before its newline: 7 + (longest
    // - 10) + 3.
    content += "a b 0.1 0 0\nc d 0 0.1 0\n" + row + std::string(longest - row.size() - 3, '\t') + "0.1\n" + wide;
    // Spaces plus the reflection with its newline make longest + 2 bytes. Without the newline that
    // is one byte over, so the line is skipped.
    content += std::string(longest + 1 - refl("4 4 4").size() + 1, ' ') + refl("4 4 4");
    // Exactly longest bytes and no final newline: this line must still be read.
    content += std::string(longest - last.size(), ' ') + last;
    write_file(path, content);
    CaptureFd err(2);
    const PredictionSet set = readPredictionText(q(path));
    // Both over-long lines are counted into a single message.
    EXPECT_EQ(err.text(), "xelpor: prediction file \"" + path + "\": skipped 2 line(s) longer than 1048576 bytes\n");
    ASSERT_EQ(set.records.size(), 2u);
    expectRecord(set.records[0], plain(1, 2, 2, kRes122), "wide");
    // Resolution 10 shows the matrix, tab-padded third row included, was complete.
    expectRecord(set.records[1], plain(0, 0, 1, 10.0), "last");
}

// ---------------------------------------------------------------------------------------------
// Binary form

// One line of the header: M[i][j] in the 13-character fields at columns 14, 27 and 40.
std::string headerLine(const std::string& f0, const std::string& f1, const std::string& f2)
{
    std::string line = "MATRIX ROW    ";  // 14 characters not read
    for (const std::string& f : {f0, f1, f2}) {
        std::string field = f;
        // resize pads with blanks, or cuts to 13, so a 13-character value fills its field and
        // touches the next one.
        field.resize(13, ' ');
        line += field;
    }
    line += "\n";
    return line;  // 54 bytes
}

Bytes header(const std::string& l0, const std::string& l1, const std::string& l2)
{
    Bytes b = to_bytes(l0 + l1 + l2);
    // Three 54-byte lines make up the 162 bytes read as the header before the first record.
    EXPECT_EQ(b.size(), 162u);
    return b;
}

Bytes identityTenthHeader()
{
    // Leading blanks, "1e-1" and a field-filling "     0.100000" all read as M = 0.1 I.
    return header(headerLine("  0.1", "  0.0", "  0.0"), headerLine("0", "1e-1", "0"),
                  headerLine("0.0", "0.0", "     0.100000"));
}

void putFloat(Bytes& b, size_t at, float v)
{
    uint32_t bits;
    // memcpy takes the float's bit pattern without breaking the aliasing rules.
    std::memcpy(&bits, &v, 4);
    put_le32(b, at, bits);
}

struct BinRecord {
    float x, y, z, a, b, sigmaZ, zeta, angle, sxx, syy, szz, sxy, sxz, syz;
    int32_t h, k, l, flag;
};

void appendRecord(Bytes& b, const BinRecord& r)
{
    // Record layout: six floats at bytes 0 to 23, eight floats at 32 to 63, h k l at 64 to 75 and
    // flag at 80, 84 bytes in all.
    const size_t at = b.size();
    b.resize(at + 84, 0xEE);  // the unread bytes 24 to 31 and 76 to 79 keep this filler
    const float floats[] = {r.x, r.y, r.z, r.a, r.b, r.sigmaZ};
    for (int i = 0; i < 6; ++i)
        putFloat(b, at + 4 * i, floats[i]);
    const float more[] = {r.zeta, r.angle, r.sxx, r.syy, r.szz, r.sxy, r.sxz, r.syz};
    for (int i = 0; i < 8; ++i)
        putFloat(b, at + 32 + 4 * i, more[i]);
    put_le32(b, at + 64, static_cast<uint32_t>(r.h));
    put_le32(b, at + 68, static_cast<uint32_t>(r.k));
    put_le32(b, at + 72, static_cast<uint32_t>(r.l));
    put_le32(b, at + 80, static_cast<uint32_t>(r.flag));
}

// The zeta of 0.05 lies below the text form's 0.1 cut, yet every case expects this record: the
// binary form applies no cut.
const BinRecord kFirst = {100.0f, 50.25f, 7.5f, 4, 3, 1.5f, 0.05f, -20, 1, 2, 3, 0.5f, -0.25f, 0.125f, 1, 2, 2, 1};
// With M = 0.1 I, (-3,0,4) gives |(-0.3,0,0.4)| = 0.5, so resolution 2.
const BinRecord kSecond = {0.5f, 0, -1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -3, 0, 4, -7};

Want wantOf(const BinRecord& r, double resolution)
{
    // Floats widen to double exactly, so EXPECT_DOUBLE_EQ holds. x and y carry the same 0.5 shift
    // as in the text form.
    return {r.h,  r.k,     r.l,    r.x - 0.5, r.y - 0.5, r.z,        r.a, r.b, r.sigmaZ, r.flag,
            r.zeta, r.angle, resolution, r.sxx, r.syy,     r.szz, r.sxy, r.sxz, r.syz};
}

struct BinaryCase {
    const char* name;
    const char* file;  // the name decides the form
    Bytes content;
    std::vector<Want> want;
    const char* warning;  // text the one line on standard error holds, or "" for none
};

// tail adds 0x41 filler after the records, fewer bytes than a record in every case here.
Bytes withRecords(Bytes b, std::vector<BinRecord> records, size_t tail = 0)
{
    for (const BinRecord& r : records)
        appendRecord(b, r);
    b.resize(b.size() + tail, 0x41);
    return b;
}

std::vector<BinaryCase> binaryCases()
{
    const Bytes m = identityTenthHeader();
    const std::string zero = headerLine("0", "0", "0");
    const std::string ok1 = headerLine("0.1", "0", "0"), ok2 = headerLine("0", "0.1", "0"),
                      ok3 = headerLine("0", "0", "0.1");
    std::string nul = ok2;
    // Index 27 is the first character of the second field, so "0.1" becomes a NUL followed by
    // ".1".
    nul[14 + 13] = '\0';
    // Trailing bytes short of a record are dropped without a message. A file shorter than the
    // header gives no records and one warning. Any header field that fails to read sets every
    // resolution to 0 and warns once. In "adjacent" the 1 ends its field right before the next
    // field's 0, yet reads as 1, not 10, giving 1 / |(1,0.2,0.2)|.
    return {
        {"two records and 10 bytes left over", "p.bin", withRecords(m, {kFirst, kSecond}, 10),
         {wantOf(kFirst, kRes122), wantOf(kSecond, 1.0 / std::sqrt(0.09 + 0.16))}, ""},
        {"exactly the header", "p.bin", m, {}, ""},
        {"a record less one byte", "p.bin", withRecords(m, {}, 83), {}, ""},
        {"shorter than the header", "p.bin", Bytes(m.begin(), m.begin() + 100), {}, "fewer than its 162-byte header"},
        {"an empty file", "p.bin", Bytes{}, {}, "holds 0 bytes"},
        {"p.bin.txt is binary", "p.bin.txt", withRecords(m, {kFirst}), {wantOf(kFirst, kRes122)}, ""},
        {"a .bin folder makes it binary", "a.bin/p.txt", withRecords(m, {kFirst}), {wantOf(kFirst, kRes122)}, ""},
        {"a zero matrix gives resolution 0", "z.bin", withRecords(header(zero, zero, zero), {kFirst}),
         {wantOf(kFirst, 0)}, ""},
        {"a blank field: resolution 0 and a warning", "blank.bin",
         withRecords(header(ok1, headerLine("0", "", "0"), ok3), {kFirst}), {wantOf(kFirst, 0)},
         "does not read as numbers"},
        {"text in a field", "text.bin", withRecords(header(ok1, ok2, headerLine("0", "0", "x0.1")), {kFirst}),
         {wantOf(kFirst, 0)}, "does not read as numbers"},
        {"a NUL byte before the number", "nul.bin", withRecords(header(ok1, nul, ok3), {kFirst}), {wantOf(kFirst, 0)},
         "does not read as numbers"},
        {"a number beyond the double range", "big.bin",
         withRecords(header(headerLine("1e999", "0", "0"), ok2, ok3), {kFirst}), {wantOf(kFirst, 0)},
         "does not read as numbers"},
        {"digits of the next field are not read", "adjacent.bin",
         withRecords(header(headerLine("            1", "0", "0"), ok2, ok3), {kFirst}),
         {wantOf(kFirst, 1 / std::sqrt(1 + 0.04 + 0.04))}, ""},
    };
}

TEST(PredictionBinary, ReadsTheCases)
{
    TempDir dir;
    // A folder named a.bin puts ".bin" in the path of a file inside it.
    ASSERT_TRUE(std::filesystem::create_directory(dir.file("a.bin")));
    for (const BinaryCase& c : binaryCases()) {
        const std::string path = dir.file(c.file);
        write_file(path, c.content);
        CaptureFd err(2);
        const PredictionSet set = readPredictionFile(q(path));
        const std::string message = err.text();
        // A warning must hold its text and the path, on exactly one line.
        if (*c.warning) {
            EXPECT_NE(message.find(c.warning), std::string::npos) << c.name << ": " << message;
            EXPECT_NE(message.find(path), std::string::npos) << c.name;
            EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 1) << c.name;
        } else {
            EXPECT_EQ(message, "") << c.name;
        }
        ASSERT_EQ(set.records.size(), c.want.size()) << c.name;
        for (size_t i = 0; i < c.want.size(); ++i)
            expectRecord(set.records[i], c.want[i], std::string(c.name) + ", record " + std::to_string(i));
    }
}

TEST(PredictionBinary, RecordsAreLittleEndianWhateverTheirBytes)
{
    // Bytes chosen so that a big-endian or unaligned misreading gives other numbers.
    TempDir dir;
    Bytes b = identityTenthHeader();
    // One record of zero bytes follows the header, apart from the fields set below.
    b.resize(162 + 84, 0);
    put_le32(b, 162 + 0, 0x42C80000u);   // 100.0f
    put_le32(b, 162 + 64, 0xFFFFFFFEu);  // h = -2
    put_le32(b, 162 + 68, 0x00000100u);  // k = 256
    put_le32(b, 162 + 80, 0x80000000u);  // flag = INT32_MIN
    const std::string path = dir.file("e.bin");
    write_file(path, b);
    const PredictionSet set = readPredictionBinary(q(path));
    ASSERT_EQ(set.records.size(), 1u);
    // 99.5 is the stored 100.0 less 0.5; the record is returned although its zeta is 0.
    EXPECT_EQ(set.records[0].x, 99.5);
    EXPECT_EQ(set.records[0].h, -2);
    EXPECT_EQ(set.records[0].k, 256);
    EXPECT_EQ(set.records[0].flag, INT32_MIN);
}

// ---------------------------------------------------------------------------------------------
// Both forms

TEST(PredictionFile, FormIsChosenByTheNameAlone)
{
    const struct {
        const char* name;
        bool binary;
    } cases[] = {
        {"run1.bin", true},        {"x.bin.txt", true},      {"/data/a.bin/p.txt", true},
        {"p.filter.txt", false},   {"run1.BIN", false},      {"bin/p.txt", false},
        {"p.binary", true},        {"", false},
    };
    // Every name marked binary holds ".bin" in lower case somewhere in the path, and no other name
    // does. No file is created, so contents play no part.
    for (const auto& c : cases)
        EXPECT_EQ(isBinaryPredictionFile(QString::fromUtf8(c.name)), c.binary) << c.name;
}

TEST(PredictionFile, UnreadableFilesGiveAnEmptySetAndSayWhy)
{
    TempDir dir;
    const std::string missing = dir.file("missing_filter.txt");
    const std::string missingBin = dir.file("missing.bin");
    // A missing text file, a missing binary file and a folder: each gives an empty set and one
    // line naming the path.
    for (const std::string& path : {missing, missingBin, dir.path()}) {
        CaptureFd err(2);
        const PredictionSet set = readPredictionFile(q(path));
        const std::string message = err.text();
        EXPECT_TRUE(set.records.empty()) << path;
        EXPECT_NE(message.find("cannot open prediction file \"" + path + "\""), std::string::npos) << message;
        EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 1) << message;
    }
}

TEST(PredictionFile, RandomContentIsReadSafely)
{
    // Bytes biased towards what the readers look at: white space, digits, signs, points, NUL and
    // high bytes; run under the sanitizers this shows that no read leaves the data.
    TempDir dir;
    // The fixed seed makes every run draw the same 300 contents.
    std::mt19937 rng(17);
    // The literal holds an embedded NUL. Subtracting one from sizeof drops only the terminating
    // NUL, so the embedded one is still drawn.
    const char alphabet[] = " \t\n\r0123456789+-.eE\0\xC2\xA0\xFFinfa";
    for (int round = 0; round < 300; ++round) {
        Bytes content(rng() % 700);
        for (unsigned char& c : content)
            c = static_cast<unsigned char>(alphabet[rng() % (sizeof alphabet - 1)]);
        for (const char* name : {"r.txt", "r.bin"}) {
            const std::string path = dir.file(name);
            write_file(path, content);
            CaptureFd err(2);
            const PredictionSet set = readPredictionFile(q(path));
            // text() drains the capture; warnings on random input are not checked.
            err.text();
            if (isBinaryPredictionFile(q(path))) {
                // A binary file gives one record per whole 84 bytes after the header, whatever the
                // bytes: 500 bytes give (500 - 162) / 84 = 4.
                EXPECT_EQ(set.records.size(), content.size() < 162 ? 0 : (content.size() - 162) / 84);
            }
            for (const PredictionRecord& r : set.records)
                EXPECT_EQ(r.alpha, 0.0);
        }
    }
}

TEST(PredictionFile, ResolutionIsOneOverTheLengthOfMhkl)
{
    const PredictionMatrix tenth = {{{0.1, 0, 0}, {0, 0.1, 0}, {0, 0, 0.1}}};
    // For (2,-1,3) the rows of skew give 0.04 - 0.01 = 0.03, -0.03 and 0.01 + 0.12 = 0.13,
    // matching the case below.
    const PredictionMatrix skew = {{{0.02, 0.01, 0}, {0, 0.03, 0}, {0.005, 0, 0.04}}};
    const struct {
        const PredictionMatrix& m;
        int h, k, l;
        double want;
    } cases[] = {
        {tenth, 1, 2, 2, 1 / 0.3},
        {tenth, -1, -2, -2, 1 / 0.3},
        {tenth, 0, 0, 0, 0},
        {PredictionMatrix{}, 5, 5, 5, 0},
        {skew, 1, 0, 0, 1 / std::sqrt(0.02 * 0.02 + 0.005 * 0.005)},
        {skew, 0, 1, 0, 1 / std::sqrt(0.01 * 0.01 + 0.03 * 0.03)},
        {skew, 2, -1, 3, 1 / std::sqrt(0.03 * 0.03 + 0.03 * 0.03 + 0.13 * 0.13)},
    };
    // Resolution is 1 / |M (h,k,l)|, and 0 when that length is 0, whether from (0,0,0) or from an
    // all-zero matrix. The sign of h, k and l does not change it.
    for (const auto& c : cases)
        EXPECT_NEAR(predictionResolution(c.m, c.h, c.k, c.l), c.want, 1e-9) << c.h << " " << c.k << " " << c.l;
}

}  // namespace
