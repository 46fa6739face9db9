/*
 * Tests the header-format probes and the format detection built on them. Each table case is an
 * exactly sized header buffer run through every probe of FORMAT_TABLE in table order. The test
 * checks which probes answer yes, the first code in table order, the warnings on standard error,
 * that get_format gives that same first code, and that no probe changed the buffer. A seeded
 * random test fills buffers with fragments so the address sanitizer can catch reads past the end.
 * The FormatDetection fixture swaps every header reader for one that accepts anything in SetUp and
 * passes nullptr back in TearDown, so only the announced and stored format is tested.
 */
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "capture.h"
#include "formats.h"
#include "header_buffer.h"
#include "header_front_end.h"
#include "test_files.h"

using testfiles::Bytes;
using namespace std::string_literals;

namespace {

// Header buffers as a header read leaves them.
Bytes prepared(const std::string& content) { return make_header_buffer(content); }
// Same as the string form, for binary content that may hold zero bytes.
Bytes prepared(const Bytes& content) { return make_header_buffer(content.data(), content.size()); }

// A raw buffer of exactly HEADER_BUFFER_SIZE bytes: content, then fill bytes, no end mark added.
Bytes raw(const std::string& content, unsigned char fill = 0)
{
    Bytes b(HEADER_BUFFER_SIZE, fill);
    // Content longer than the buffer is cut to HEADER_BUFFER_SIZE bytes; shorter content leaves
    // the rest as fill.
    std::memcpy(b.data(), content.data(), std::min(content.size(), b.size()));
    return b;
}

// Content with text placed so that it ends right before byte `end_at`.
Bytes ending_at(const std::string& text, size_t end_at, unsigned char fill)
{
    Bytes b(HEADER_BUFFER_SIZE, fill);
    // The text starts at end_at minus its length, so end_at must be at least the text's length and
    // at most HEADER_BUFFER_SIZE. With end_at equal to HEADER_BUFFER_SIZE the text takes the very
    // last byte; with HEADER_BUFFER_SIZE - 1 one fill byte follows it.
    std::memcpy(b.data() + end_at - text.size(), text.data(), text.size());
    return b;
}

// Builds a 1024-byte header with the 32-bit word at offset 0 in the chosen byte order and the
// marker at offset 128. The table expects 1234 to be accepted in either order, and 1235 or a
// changed marker to be refused.
Bytes mar345(bool big_endian, uint32_t word, const char* marker)
{
    Bytes b(1024, 0);
    if (big_endian)
        testfiles::put_be32(b, 0, word);
    else
        testfiles::put_le32(b, 0, word);
    // Copies exactly 12 bytes, so the marker must hold at least 12 characters; "mar research" is
    // exactly 12.
    std::memcpy(b.data() + 128, marker, 12);
    return prepared(b);
}

// Builds a 4096-byte header with the byte-order word stored little-endian at 1052 and the name at
// 1028. The table expects 1234 to be accepted and 4321 refused.
Bytes marccd(uint32_t byte_order, const char* name)
{
    Bytes b(4096, 0);
    testfiles::put_le32(b, 1052, byte_order);
    // At most 16 name bytes are copied and no terminator is written, so a 16-character name fills
    // the field completely.
    std::memcpy(b.data() + 1028, name, std::min<size_t>(16, std::strlen(name)));
    return prepared(b);
}

std::string line_of(char c, size_t n) { return std::string(n, c); }

struct ProbeCase {
    const char* name;
    // Must be exactly HEADER_BUFFER_SIZE bytes; the test asserts this before probing.
    Bytes buffer;
    std::set<std::string> yes;  // printed names of the formats whose probe answers yes
    int32_t first_code;         // the code the probe order gives (0: none)
    std::string warnings;       // standard error while running every probe once
};

// Carries BYTE_ORDER and DETECTOR_SN before the closing brace, which the ADSC cases require. Each
// ADSC case that lacks one of them, or closes the brace first, is expected to be refused.
const std::string ADSC_TAIL = "DIM=2;\nBYTE_ORDER=little_endian;\nDETECTOR_SN=926;\nSIZE1=2048;\n}\n";

std::vector<ProbeCase> probe_cases()
{
    const std::string pilatus_first = "###CBF: VERSION 1.5, CBFlib v0.7.8 - PILATUS detectors\r\n";
    const std::string plain_cbf = "###CBF: VERSION 1.5, CBFlib v0.9.2\r\n";
    // The limit cases pin the text probes' reach with counted bytes. For "CBF", 251 fill bytes end
    // the word at byte 254 and it is found, while 252 end it at byte 255 and it is not. On the
    // second line, after the 36-byte plain_cbf, "PILATUS" after 247 bytes ends at 254 and is
    // found, but after 248 it is missed. For Bruker, "VERSION:" after 247 bytes ends at 255 and is
    // found, but after 248 it is not.
    return {
        // CBF mini-header probes
        {"XdsSpecial", prepared("###CBF: VERSION 1.5, XDS special\r\ndata_x\r\n"),
         {"XDS/Special", "Pilatus"}, FORMAT_XDS_SPECIAL, ""},
        {"XdsBeatsPilatusDetector",
         prepared("###CBF: VERSION 1.5 XDS PILATUS detector\r\n\r\n"),
         {"XDS/Special", "Pilatus"}, FORMAT_XDS_SPECIAL, ""},
        {"PilatusFirstLine", prepared(pilatus_first + "# Detector: PILATUS 6M\r\n"),
         {"Pilatus"}, FORMAT_PILATUS, ""},
        {"PixelArrayFirstLine",
         prepared("###CBF: VERSION 1.5 Pixel Array detectors\n\n"), {"Pilatus"}, FORMAT_PILATUS, ""},
        {"EigerOnThirdLine", prepared(plain_cbf + "data_x\r\n# Detector: Eiger2 16M\r\n\n"),
         {"Pilatus"}, FORMAT_PILATUS, ""},
        {"UpperEigerWithArrayDataOnSameLine",
         prepared(plain_cbf + "data_x\r\n_array_data.data EIGER\r\n\n"), {"Pilatus"},
         FORMAT_PILATUS, ""},
        {"ArrayDataBeforeDetectorNameMakesImgCif",
         prepared(plain_cbf + "_array_data.data\r\n# PILATUS\r\n_diffrn.id DS1\r\n\n"),
         {"IMGCIF/CBF"}, FORMAT_IMGCIF_CBF, ""},
        {"PilatusWinsOverImgCif", prepared(plain_cbf + "_diffrn.id DS1\r\n# PILATUS 2M\r\n\n"),
         {"Pilatus", "IMGCIF/CBF"}, FORMAT_PILATUS, ""},
        {"ImgCif", prepared(plain_cbf + "data_image_1\r\nloop_\r\n_diffrn.id\r\n DS1\r\n\n"),
         {"IMGCIF/CBF"}, FORMAT_IMGCIF_CBF, ""},
        {"CbfWithoutDetectorOrDiffrn", prepared(plain_cbf + "data_x\r\n_array_data.data\r\n\n"),
         {}, 0, ""},
        {"SecondLineStartsWithEndMark", raw("###CBF\n\xFF_diffrn.id PILATUS\n"), {}, 0, ""},
        {"EndMarkFirst", raw("\xFF###CBF XDS\n"), {}, 0, ""},
        {"EndMarkEndsFirstLineBeforeCbf", raw("###\xFF" "CBF XDS\n"), {}, 0, ""},
        {"CbfNotOnFirstLine", prepared("data_x\n###CBF XDS PILATUS\n_diffrn.id\n\n"), {}, 0, ""},
        {"CbfSplitAtLineLimit", prepared(line_of('x', 252) + "CBF\n_diffrn.id\n\n"), {}, 0, ""},
        {"CbfJustInsideLineLimit", prepared(line_of('x', 251) + "CBF\n_diffrn.id\n\n"),
         {"IMGCIF/CBF"}, FORMAT_IMGCIF_CBF, ""},
        {"PilatusSplitAtLineLimit",
         prepared(plain_cbf + line_of('x', 248) + "PILATUS\n\n"), {}, 0, ""},
        {"PilatusJustInsideLineLimit",
         prepared(plain_cbf + line_of('x', 247) + "PILATUS\n\n"), {"Pilatus"}, FORMAT_PILATUS, ""},
        {"LongFirstLineContinuesAsSecond",
         prepared("###CBF" + line_of('x', 248) + "_diffrn.id\n\n"), {"IMGCIF/CBF"},
         FORMAT_IMGCIF_CBF, ""},

        // Rigaku text search
        {"RigakuUnknownKind", prepared("{\nRX_DETECTOR_DESCRIPTION=Prototype 9;\n}\n"),
         {"RIGAKU"}, FORMAT_RIGAKU, "Rigaku detector of unknown kind\n"},
        {"RigakuSaturn", prepared("{\nCCD_DETECTOR_DESCRIPTION=Saturn944+;\n}\n"), {"RIGAKU"},
         FORMAT_RIGAKU, ""},
        {"RigakuAps1KeyNamesItself", prepared("{\nAPS1_DETECTOR_DESCRIPTION=Unknown;\n}\n"),
         {"RIGAKU"}, FORMAT_RIGAKU, ""},
        {"RigakuCmos", prepared("RDI1_DETECTOR_DESCRIPTION=HyPix CMOS-1 x;\n\n"), {"RIGAKU"},
         FORMAT_RIGAKU, ""},
        {"RigakuNameElsewhereCounts",
         prepared("{\nDETECTOR_NAMES=CCD_;\nCCD_DETECTOR_DESCRIPTION=x;\nNOTE=Jupiter;\n}\n"),
         {"RIGAKU"}, FORMAT_RIGAKU, ""},
        {"RigakuPilatus", prepared("PILT_DETECTOR_DESCRIPTION=PILATUS 200K;\n\n"),
         {"RIGAKU/Pilatus"}, FORMAT_RIGAKU_PILATUS, ""},
        {"RigakuPilatusUnknownKind", prepared("PILT_DETECTOR_DESCRIPTION=Pilatus 200K;\n\n"),
         {"RIGAKU/Pilatus"}, FORMAT_RIGAKU_PILATUS, "Rigaku/Pilatus detector of unknown kind\n"},
        {"RigakuEiger", prepared("EGR_DETECTOR_DESCRIPTION=Eiger 1M;\n\n"), {"RIGAKU/Eiger"},
         FORMAT_RIGAKU_EIGER, ""},
        {"RigakuEigerUnknownKind", prepared("EGR_DETECTOR_DESCRIPTION=EIGER 1M;\n\n"),
         {"RIGAKU/Eiger"}, FORMAT_RIGAKU_EIGER, "Rigaku/Eiger detector of unknown kind\n"},
        {"CcdAndPiltEarlierWins",
         prepared("CCD_DETECTOR_DESCRIPTION=x;\nPILT_DETECTOR_DESCRIPTION=y;\n\n"),
         {"RIGAKU", "RIGAKU/Pilatus"}, FORMAT_RIGAKU,
         "Rigaku detector of unknown kind\nRigaku/Pilatus detector of unknown kind\n"},
        {"RigakuBeatsRaxis", prepared("RAXIS-II\nRX_DETECTOR_DESCRIPTION=RAXIS IV++;\n\n"),
         {"RIGAKU", "RAXIS"}, FORMAT_RIGAKU, ""},
        {"RigakuKeyBehindZeroByte",
         prepared("{\n\0CCD_DETECTOR_DESCRIPTION=Saturn92;\n\n"s), {}, 0, ""},
        {"RigakuKeyEndingAtByte8190",
         ending_at("EGR_DETECTOR_DESCRIPTION=", HEADER_BUFFER_SIZE - 1, 'x'), {"RIGAKU/Eiger"},
         FORMAT_RIGAKU_EIGER, "Rigaku/Eiger detector of unknown kind\n"},
        {"RigakuKeyOnLastByteNotSearched",
         ending_at("EGR_DETECTOR_DESCRIPTION=", HEADER_BUFFER_SIZE, 'x'), {}, 0, ""},

        // Binary headers
        {"Mar345LittleEndian", mar345(false, 1234, "mar research"), {"MAR345"}, FORMAT_MAR345, ""},
        {"Mar345BigEndian", mar345(true, 1234, "mar research"), {"MAR345"}, FORMAT_MAR345, ""},
        {"Mar345WrongWord", mar345(false, 1235, "mar research"), {}, 0, ""},
        {"Mar345WrongMarker", mar345(true, 1234, "mar researcH"), {}, 0, ""},
        {"MarCcdMmx", marccd(1234, "MMX"), {"MARCCD"}, FORMAT_MARCCD, ""},
        {"MarCcdDigits", marccd(1234, "1234567890123456"), {"MARCCD"}, FORMAT_MARCCD, ""},
        {"MarCcdDigitsChanged", marccd(1234, "123456789012345X"), {}, 0, ""},
        {"MarCcdByteOrder4321", marccd(4321, "MMX"), {}, 0, ""},
        {"RaxisSixBytes", prepared("RAXISx"), {"RAXIS"}, FORMAT_RAXIS, ""},
        {"RaxisFiveBytesLoseLastToEndMark", prepared("RAXIS"), {}, 0, ""},
        {"LowerRaxis", prepared("raxis-II\n"), {}, 0, ""},

        // ADSC line marks
        {"Adsc", prepared("{\nHEADER_BYTES=  512;\n" + ADSC_TAIL), {"ADSC"}, FORMAT_ADSC, ""},
        {"AdscBeamline",
         prepared("{\nHEADER_BYTES=512;\nBEAMLINE=ID29;\nBYTE_ORDER=big_endian;\n}\n"), {"ADSC"},
         FORMAT_ADSC, ""},
        {"AdscDetectorNumber",
         prepared("{\nHEADER_BYTES=512;\nDETECTOR_NUMBER=1;\nBYTE_ORDER=big_endian;\n"), {"ADSC"},
         FORMAT_ADSC, ""},
        {"AdscHeaderBytesOnLine3", prepared("{\n\nHEADER_BYTES=  512;\n" + ADSC_TAIL), {}, 0, ""},
        {"AdscHeaderBytesOnLine1", prepared("HEADER_BYTES=512;\n" + ADSC_TAIL), {}, 0, ""},
        {"AdscClosedBeforeDetector",
         prepared("{\nHEADER_BYTES=512;\nBYTE_ORDER=little_endian;\n}\nDETECTOR_SN=926;\n"), {},
         0, ""},
        {"AdscWithoutByteOrder", prepared("{\nHEADER_BYTES=512;\nDETECTOR_SN=926;\n}\n"), {}, 0,
         ""},
        {"AdscMarksMustBeginLines",
         prepared("{\nHEADER_BYTES=512;\n BYTE_ORDER=little;\nDETECTOR_SN=926;\n}\n"), {}, 0,
         ""},

        // Bruker text search in the first 255 bytes
        {"Bruker", prepared("FORMAT :        86\nVERSION:        16\n\n"), {"BRUKER"}, FORMAT_BRUKER,
         ""},
        {"BrukerVersionInsideLimit", prepared(line_of('x', 247) + "VERSION:\n"), {"BRUKER"},
         FORMAT_BRUKER, ""},
        {"BrukerVersionCrossingLimit", prepared(line_of('x', 248) + "VERSION:\n"), {}, 0, ""},
        {"BrukerKeyBehindZeroByte", prepared("ab\0HDRBLKS:  5\n\n"s), {}, 0, ""},

        // Nothing recognised
        {"AllZero", raw(""), {}, 0, ""},
        {"AllEndMarks", raw("", 0xFF), {}, 0, ""},
        {"AllLineFeeds", raw("", '\n'), {}, 0, ""},
        {"CbfLineOfNoEnd", raw("CBF", 'A'), {}, 0, ""},
    };
}

// Lets gtest print a case by its name rather than dumping its buffer bytes.
void PrintTo(const ProbeCase& c, std::ostream* os) { *os << c.name; }

class ProbeTableTest : public testing::TestWithParam<ProbeCase> {};

TEST_P(ProbeTableTest, EveryProbeAnswersAsExpected)
{
    const ProbeCase& c = GetParam();
    // Guards against a case built with the wrong size, which would make the copy below read past
    // the vector.
    ASSERT_EQ(c.buffer.size(), HEADER_BUFFER_SIZE);
    // Exactly sized heap copy, so that any read beyond the buffer is caught by the sanitizer.
    std::unique_ptr<unsigned char[]> buffer(new unsigned char[HEADER_BUFFER_SIZE]);
    // Probes get a pointer to this copy, so the memcmp at the end compares their buffer with the
    // untouched case buffer.
    std::memcpy(buffer.get(), c.buffer.data(), HEADER_BUFFER_SIZE);

    std::set<std::string> yes;
    int32_t first = 0;
    // Captures file descriptor 2 while every probe runs once, so the Rigaku unknown-kind warnings
    // can be compared as a whole.
    testfiles::CaptureFd err(2);
    for (const FormatEntry& entry : FORMAT_TABLE) {
        if (entry.probe(buffer.get()) != 0) {
            yes.insert(entry.name);
            // Zero means no yes so far, so the first probe to answer yes in table order sets the
            // expected code; later yeses only add names.
            if (first == 0)
                first = entry.code;
        }
    }
    EXPECT_EQ(err.text(), c.warnings);
    EXPECT_EQ(yes, c.yes);
    EXPECT_EQ(first, c.first_code);
    // Captures standard error again so that get_format's repeated warnings neither print nor
    // affect the comparison above.
    testfiles::CaptureFd quiet(2);
    // Detection must agree with the first yes of the table walk, including 0 when no probe answers
    // yes.
    EXPECT_EQ(get_format(buffer.get()), c.first_code);
    EXPECT_EQ(std::memcmp(buffer.get(), c.buffer.data(), HEADER_BUFFER_SIZE), 0) << "probe changed buffer";
}

// The case name becomes the test name, so a failure names the buffer that caused it.
INSTANTIATE_TEST_SUITE_P(Probes, ProbeTableTest, testing::ValuesIn(probe_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Probes, ReadNothingBeyondTheBufferWhateverItHolds)
{
    // Fragments of the words the probes look for, line ends, zeros and end marks in random order:
    // under the address sanitizer any read past the exactly sized buffer fails the test.
    const std::string fragments[] = {"CBF", "XDS", "PILATUS", "_diffrn.id", "_array_data.data",
                                  "HEADER_BYTES", "BYTE_ORDER", "BEAMLINE", "}", "RAXIS",
                                  "CCD_DETECTOR_DESCRIPTION=", "VERSION:", "\n", std::string(1, '\0'),
                                  "\xFF", "x", std::string(300, 'y')};
    // A fixed seed gives the same 200 buffers on every run, so a failure can be reproduced.
    uint32_t state = 12345;
    // Linear congruential step modulo 2^32, with the modulo coming from uint32_t wrap-around.
    auto next = [&state] { return state = state * 1664525u + 1013904223u; };
    testfiles::CaptureFd err(2);  // the Rigaku warnings are not the point here
    for (int round = 0; round < 200; ++round) {
        // The buffer is left uninitialised here, but the loop below writes every byte of it before
        // any probe reads it.
        std::unique_ptr<unsigned char[]> buffer(new unsigned char[HEADER_BUFFER_SIZE]);
        size_t at = 0;
        while (at < HEADER_BUFFER_SIZE) {
            // Bits 8 and above are used because the low bits of a power-of-two-modulus
            // congruential generator cycle with short periods.
            const std::string& fragment = fragments[(next() >> 8) % std::size(fragments)];
            // The last fragment is cut to the space left; for example, the 300-byte run of 'y' is
            // shortened so that exactly HEADER_BUFFER_SIZE bytes are filled.
            const size_t n = std::min(fragment.size(), HEADER_BUFFER_SIZE - at);
            std::memcpy(buffer.get() + at, fragment.data(), n);
            at += n;
        }
        // The answers are discarded, because only the reads matter here.
        for (const FormatEntry& entry : FORMAT_TABLE)
            entry.probe(buffer.get());
    }
}

// Reports success for any buffer without touching the header.
int stub_reader(const unsigned char*, ImageHeader&) { return 1; }

// Every reader replaced by one that accepts anything, so that only recognition is looked at.
class FormatDetection : public testing::Test {
protected:
    // Replaces the reader of each code from 1 to FORMAT_COUNT and expects a non-null result for
    // each. It expects nullptr for the first code beyond that range, and the loop prints the
    // failing code.
    void SetUp() override
    {
        for (int32_t code = 1; code <= FORMAT_COUNT; ++code)
            EXPECT_NE(replace_header_reader(code, stub_reader), nullptr) << code;
        EXPECT_EQ(replace_header_reader(FORMAT_COUNT + 1, stub_reader), nullptr);
    }
    // Passes nullptr for every code that SetUp replaced.
    void TearDown() override
    {
        for (int32_t code = 1; code <= FORMAT_COUNT; ++code)
            replace_header_reader(code, nullptr);
    }
};

TEST_F(FormatDetection, AnnouncesTheFormatEachHeaderIsReadAs)
{
    const std::string plain_cbf = "###CBF: VERSION 1.5, CBFlib v0.9.2\r\n";
    struct Case {
        Bytes buffer;
        int32_t code;
        const char* name;
    };
    // One header for each of the formats in the table, built like the matching probe-table cases.
    const Case cases[] = {
        {prepared("###CBF: VERSION 1.5, XDS special\r\ndata_x\r\n"), FORMAT_XDS_SPECIAL, "XDS/Special"},
        {prepared(plain_cbf + "# Detector: PILATUS 6M\r\n"), FORMAT_PILATUS, "Pilatus"},
        {prepared("{\nCCD_DETECTOR_DESCRIPTION=Saturn944+;\n}\n"), FORMAT_RIGAKU, "RIGAKU"},
        {prepared("PILT_DETECTOR_DESCRIPTION=PILATUS 200K;\n\n"), FORMAT_RIGAKU_PILATUS, "RIGAKU/Pilatus"},
        {prepared("EGR_DETECTOR_DESCRIPTION=Eiger 1M;\n\n"), FORMAT_RIGAKU_EIGER, "RIGAKU/Eiger"},
        {mar345(true, 1234, "mar research"), FORMAT_MAR345, "MAR345"},
        {marccd(1234, "MMX"), FORMAT_MARCCD, "MARCCD"},
        {prepared("{\nHEADER_BYTES=  512;\n" + ADSC_TAIL), FORMAT_ADSC, "ADSC"},
        {prepared("RAXIS-IV\n"), FORMAT_RAXIS, "RAXIS"},
        {prepared("FORMAT :        86\nVERSION:        16\n\n"), FORMAT_BRUKER, "BRUKER"},
        {prepared(plain_cbf + "loop_\r\n_diffrn.id\r\n DS1\r\n\n"), FORMAT_IMGCIF_CBF, "IMGCIF/CBF"},
    };
    for (const Case& c : cases) {
        // Names the case in any failure raised inside this iteration.
        SCOPED_TRACE(c.name);
        ImageHeader h;
        // Captures standard output, where detection announces the format it chose.
        testfiles::CaptureFd out(1);
        // The stub reader accepts the header, so a result of 1 follows once detection has picked a
        // format.
        EXPECT_EQ(get_header_from_buffer(c.buffer.data(), h), 1);
        EXPECT_EQ(out.text(), std::string(" >>> Image format detected as ") + c.name + "\n");
        // The header must record the detected format's code, not merely print its name.
        EXPECT_EQ(h.format, c.code);
    }
}

}  // namespace
