// Pictures and outputs of small, unusual inputs, compared with references kept in the repository:
// a change to painting, conversion or export that alters any of them fails here and shows the
// picture it made. Each case is one run of the program: an input written by the test, options,
// and an export to PNG, JPG or SVG. Its exit status, standard output and standard error (with
// the folder of the run, timing figures and the printed address of a set's tree item masked)
// and its picture must equal the reference:
//   - PNG: the pixels of the written file;
//   - JPG: the pixels as Qt's JPEG reader decodes the file. The same libjpeg encodes and decodes
//     the reference's run and this one, and both steps are deterministic, so no tolerance is
//     needed: a changed pixel of the exported picture shows as changed decoded pixels;
//   - SVG: the pixels of the file rasterised by rsvg-convert, and every <text> element of the
//     file, so that text drawn as outlines is seen even where the pixels agree.
// No tolerance anywhere: pixels are equal or the case fails.
//
// Each reference was made by the build named in the table. Where the build before the last
// speed-up round (commit 55836c4) drew the input right and later builds did not, that build made
// the reference, so that the case holds the current build to it. Regenerate with
// scripts/regenerate-picture-references.sh, which says how.
//
// Fonts matter for the pixel values drawn at high zoom and for rasterised SVG text: the runs see
// only the fonts of fonts-dejavu-core (which Debian's fontconfig installs with itself), whatever
// else the machine holds.
#include <QDir>
#include <QImage>
#include <QString>
#include <QStringList>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <regex>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "capture.h"
#include "cbf_frame.h"
#include "../imageio/detector_fixtures.h"
#include "../imageio/frame_builders.h"
#include "../imageio/imgcif_fixture.h"
#include "test_files.h"

namespace {

using testfiles::Bytes;
using testfiles::TempDir;

// ---- Inputs

// The frame most cases show: 200 x 100 counts numbered 1, a slow ramp with a module gap (-1)
// across it, a few hot pixels and a row of zeros: the grey ramp, invalid pixels and the
// marked value all show.
constexpr int kNx = 200, kNy = 100;

std::vector<int32_t> mainPixels()
{
    std::vector<int32_t> v(size_t(kNx) * kNy);
    for (int y = 0; y < kNy; ++y)
        for (int x = 0; x < kNx; ++x) {
            int32_t p = 5 + (x * 7 + y * 11) / 4;
            if (x >= 120 && x < 123)
                p = -1;
            if (y == 70)
                p = 0;
            if ((x == 40 && y == 20) || (x == 150 && y == 80) || (x == 1 && y == 1))
                p = 60000;
            v[size_t(y) * kNx + x] = p;
        }
    return v;
}

std::string mainFrame() { return testfiles::pilatus_cbf(kNx, kNy, mainPixels()); }

// The main frame whose file ends after the first `count` of its values: the header claims all
// of them, the file stops in the middle of the byte-offset stream.
std::string mainFrameCutAfter(size_t count)
{
    std::vector<int32_t> values = mainPixels();
    values.resize(count);
    const std::string stream = testfiles::byte_offset_stream(values);
    const std::string file = pilatus_cbf_around(testfiles::frame_info(kNx, kNy), size_t(kNx) * kNy, stream);
    return file.substr(0, file.find("\x0c\x1a\x04\xd5") + 4 + stream.size());
}

// A frame whose header claims numx x numy pixels and whose file holds seven.
std::string tinyFrameClaiming(int numx, int numy)
{
    return pilatus_cbf_around(testfiles::frame_info(numx, numy), 7,
                              testfiles::byte_offset_stream({5, 8, 9, 11, 12, 13, 15}));
}

Bytes text(const std::string& s) { return testfiles::to_bytes(s); }

// A reflection line of a prediction file in the text form, for frame 1 (z 0.5).
std::string reflection(const std::string& x, const std::string& y, const std::string& a, const std::string& b,
                       const std::string& angle = "0")
{
    return "1 2 3 " + x + " " + y + " 0.5 " + a + " " + b + " 0.8 0 0 0 0 0.5 " + angle + "\n";
}

// Prediction files: the matrix rows first, so that reflections carry a resolution for the labels.
const std::string kMatrix = "a b 0.05 0 0\nc d 0 0.05 0\ne f 0 0 0.05\n";

// An ellipse just beyond each edge of the main frame, each reaching into it.
const std::string kEveryEdge = reflection("100.5", "-4.6", "5", "5") + reflection("-5", "50", "4", "4") +
                               reflection("205.5", "50", "4", "4", "30") + reflection("100", "106", "4", "5");

// `count` ordinary ellipses spread over the main frame.
std::string ordinaryEllipses(int count)
{
    std::string s;
    for (int i = 0; i < count; ++i) {
        const int x = 5 + (i * 37) % 190, y = 5 + (i * 53) % 90;
        s += reflection(std::to_string(x) + ".5", std::to_string(y) + ".25", std::to_string(1 + i % 4),
                        std::to_string(1 + i % 3), std::to_string(i * 13 % 180));
    }
    return s;
}

// The binary form: a 162-byte header of three 54-byte lines with the matrix in 13-character
// fields from column 14, then 84-byte little-endian records.
Bytes binaryPredictions(const std::vector<std::vector<float>>& records)
{
    std::string header;
    for (int row = 0; row < 3; ++row) {
        std::string line(54, ' ');
        for (int col = 0; col < 3; ++col) {
            const std::string number = row == col ? "0.05" : "0";
            line.replace(size_t(14 + 13 * col), number.size(), number);
        }
        header += line;
    }
    Bytes b = text(header);
    for (const std::vector<float>& r : records) {
        // x, y, z, a, b, sigma z, -, -, zeta, angle; then h k l.
        const size_t at = b.size();
        b.resize(at + 84, 0);
        for (size_t i = 0; i < r.size(); ++i) {
            uint32_t bits;
            std::memcpy(&bits, &r[i], 4);
            testfiles::put_le32(b, at + 4 * i, bits);
        }
        for (int i = 0; i < 3; ++i)
            testfiles::put_le32(b, at + 64 + 4 * size_t(i), uint32_t(i + 1));
    }
    return b;
}

// ---- The table

// Which build made a case's reference.
enum class Origin {
    before,   // the build of commit 55836c4, before the last round
    current,  // the build of main after the last round (73df694 and later)
};

const char* originName(Origin o) { return o == Origin::before ? "before-55836c4" : "current"; }

struct InputFile {
    std::string name;
    std::function<Bytes()> content;
    void (*write)(const std::string&, const Bytes&) = testfiles::write_file;
};

struct Case {
    const char* name;
    std::vector<InputFile> files;
    std::vector<std::string> args;  // "{dir}" stands for the folder of the inputs
    const char* picture;            // png, jpg or svg
    Origin origin;
    const char* why;  // why that build made the reference
};

InputFile frameFile() { return {"f_0001.cbf", [] { return text(mainFrame()); }}; }

InputFile textFile(const std::string& name, const std::string& content)
{
    return {name, [content] { return text(content); }};
}

// Why a case's reference comes from the build it names.
const char* const kSame = "both builds give the same output";
const char* const kBadItems = "one item that is not finite or far outside hid its whole set after the last round";
const char* const kEdge = "items near the picture's edge were kept or dropped unlike the scene's own rule after the "
                          "last round";
const char* const kNotFiniteInSvg =
    "the build before the last round wrote its ellipses at inf and nan into the SVG, which rasterise as a smudge at "
    "(0, 0); an item that is not finite draws nothing";
const char* const kSvgText = "pixel values in SVG became outlines after the last round";
const char* const kGlyphs = "pixel values in raster pictures must stay those the build before the last round drew";
const char* const kCut = "a frame cut short showed a seam after the last round";
const char* const kRefusal = "the build before the last round ran out of memory here (std::bad_alloc under a 4 GB "
                             "address-space limit); the last round made it export";

// The main frame given up to the middle of row 60 (60.5 of its 100 rows), or up to `count`
// values, exported with options.
Case cutShort(const char* name, std::vector<std::string> options, const char* picture,
              size_t count = size_t(kNx) * 60 + kNx / 2)
{
    options.insert(options.begin(), "{dir}/f_0001.cbf");
    return {name, {textFile("f_0001.cbf", mainFrameCutAfter(count))}, options, picture, Origin::before, kCut};
}

const std::vector<Case>& cases()
{
    using builders::bruker_file;
    using builders::rigaku_file;
    static const std::vector<Case> table = {
        // ---- Frames of each family, plain and compressed.
        {"pilatus_cbf", {frameFile()}, {"{dir}/f_0001.cbf"}, "png", Origin::current, kSame},
        {"pilatus_cbf_gzip", {{"f_0001.cbf.gz", [] { return text(mainFrame()); }, testfiles::write_gzip}},
         {"{dir}/f_0001.cbf.gz", "--exportscale=0.5"}, "png", Origin::current, kSame},
        {"pilatus_cbf_bzip2_jpg", {{"f_0001.cbf.bz2", [] { return text(mainFrame()); }, testfiles::write_bzip2}},
         {"{dir}/f_0001.cbf.bz2"}, "jpg", Origin::current, kSame},
        {"xds_gain_frame", {textFile("GAIN.cbf", builders::xds_file("data_GAIN.cbf"))},
         {"{dir}/GAIN.cbf", "--exportscale=8"}, "png", Origin::current, kSame},
        {"imgcif",
         {{"lyso_1_00001.cbf",
           [] {
               std::vector<int> values;
               for (int i = 0; i < 12 * 8; ++i)
                   values.push_back(static_cast<int>(std::lround(100 + 90 * std::sin(i * 0.21))));
               return text(imgcif::Header(12, 8).set_binary(imgcif::binary_pair_section(values, 12, 8)).file());
           }}},
         {"{dir}/lyso_1_00001.cbf", "--exportscale=4"}, "png", Origin::current, kSame},
        {"adsc", {{"lyso_1_001.img", fixtures::adsc_frame}}, {"{dir}/lyso_1_001.img", "--exportscale=3"}, "png",
         Origin::current, kSame},
        {"adsc_gzip", {{"lyso_1_001.img.gz", fixtures::adsc_frame, testfiles::write_gzip}},
         {"{dir}/lyso_1_001.img.gz", "--exportscale=2.5", "--contrast-invert"}, "png", Origin::current, kSame},
        {"marccd", {{"lyso_001.mccd", fixtures::marccd_frame}}, {"{dir}/lyso_001.mccd", "--exportscale=4"}, "png",
         Origin::current, kSame},
        {"mar345_header_only", {{"lyso_001.mar2300", [] { return fixtures::mar345_frame(true); }}},
         {"{dir}/lyso_001.mar2300", "--exportscale=0.05"}, "png", Origin::current, kSame},
        {"rigaku_ccd", {{"lyso_1_001.img", [] { return rigaku_file(builders::ccd_lines(), 2048, 16 * 12, 2); }}},
         {"{dir}/lyso_1_001.img", "--exportscale=4"}, "png", Origin::current, kSame},
        {"rigaku_pilatus_bzip2",
         {{"lyso_1_001.img.bz2", [] { return rigaku_file(builders::pilatus_lines(), 4096, 16 * 12, 4); },
           testfiles::write_bzip2}},
         {"{dir}/lyso_1_001.img.bz2", "--exportscale=4"}, "jpg", Origin::current, kSame},
        {"raxis", {{"lyso_001.osc", [] { return fixtures::raxis_frame(true); }}},
         {"{dir}/lyso_001.osc", "--exportscale=4"}, "png", Origin::current, kSame},
        {"bruker", {{"lyso_01_0001.sfrm", [] { return bruker_file(builders::typical_records()); }}},
         {"{dir}/lyso_01_0001.sfrm", "--exportscale=3"}, "svg", Origin::current, kSame},

        // ---- Frames cut short.
        cutShort("cut_60_5_rows_scale_2_3", {"--exportscale=2.3"}, "png"),
        cutShort("cut_60_5_rows_inverted_scale_1_3", {"--contrast-invert", "--exportscale=1.3"}, "png"),
        cutShort("cut_60_5_rows_scale_0_37", {"--exportscale=0.37"}, "png"),
        cutShort("cut_60_5_rows_scale_2_5_showrect", {"--exportscale=2.5", "--showrect=10,40,90,40"}, "png"),
        cutShort("cut_60_5_rows_exportrect", {"--exportrect=0,0,333,111"}, "png"),
        cutShort("cut_60_5_rows_svg", {"--exportscale=1.7"}, "svg"),
        cutShort("cut_60_5_rows_jpg", {"--exportscale=2.3"}, "jpg"),
        cutShort("cut_30_25_rows_scale_1_7", {"--exportscale=1.7"}, "png", size_t(kNx) * 30 + kNx / 4),
        cutShort("cut_in_row_0_showrect", {"--showrect=50,0,60,10", "--exportscale=3.1"}, "png", 77),
        cutShort("cut_99_5_rows_inverted_scale_0_9", {"--contrast-invert", "--exportscale=0.9"}, "png",
                 size_t(kNx) * 99 + kNx / 2),
        cutShort("cut_after_one_value", {"--exportscale=0.6"}, "png", 1),
        {"cut_one_value_short_gzip",
         {{"f_0001.cbf.gz", [] { return text(mainFrameCutAfter(size_t(kNx) * kNy - 1)); }, testfiles::write_gzip}},
         {"{dir}/f_0001.cbf.gz", "--exportscale=1.5"}, "png", Origin::before, kCut},
        {"cut_adsc_mid_row",
         {{"lyso_1_001.img",
           [] {
               Bytes b = fixtures::adsc_frame();
               b.resize(512 + 2 * (fixtures::ADSC_NX * 7 + 5));
               return b;
           }}},
         {"{dir}/lyso_1_001.img", "--exportscale=3.3"}, "png", Origin::before, kCut},

        // ---- Overlays: items that are not finite, far outside, at the edge; labels.
        {"spots_nan_among_good",
         {frameFile(), textFile("SPOT.XDS", "nan 5 0.1 100\n-50 -50 0.2 100\n100.5 50.5 0.3 100\n")},
         {"{dir}/f_0001.cbf", "--spots={dir}/SPOT.XDS", "--showrect=60,20,80,60", "--exportscale=4"}, "png",
         Origin::before, kBadItems},
        {"spots_1e12_among_good",
         {frameFile(), textFile("SPOT.XDS", "1e12 5 0.1 100\n-50 -50 0.2 100\n100.5 50.5 0.3 100\n20 30 0.4 7\n")},
         {"{dir}/f_0001.cbf", "--spots={dir}/SPOT.XDS"}, "png", Origin::before, kBadItems},
        {"spot_far_outside_at_zoom_50",
         {frameFile(), textFile("SPOT.XDS", "5e7 3 0.5 10\n2.5 2.5 0.5 20\n")},
         {"{dir}/f_0001.cbf", "--spots={dir}/SPOT.XDS", "--showrect=0,0,4,3", "--exportscale=50"}, "png",
         Origin::before, kBadItems},
        {"predictions_one_at_1e12",
         {frameFile(), textFile("p_filter.txt", kMatrix + ordinaryEllipses(300) + reflection("1e12", "40", "3", "2"))},
         {"{dir}/f_0001.cbf", "--predictions={dir}/p_filter.txt"}, "png", Origin::before, kBadItems},
        {"predictions_not_finite_and_huge_positions",
         {frameFile(), textFile("p_filter.txt", kMatrix + ordinaryEllipses(40) + reflection("inf", "40", "3", "2") +
                                                    reflection("-1e12", "40", "3", "2") +
                                                    reflection("1e300", "40", "3", "2") +
                                                    reflection("nan", "nan", "3", "2") +
                                                    reflection("3e9", "40", "3", "2"))},
         {"{dir}/f_0001.cbf", "--predictions={dir}/p_filter.txt", "--exportscale=1.5"}, "svg", Origin::current,
         kNotFiniteInSvg},
        {"predictions_far_below_at_scale_1",
         {frameFile(), textFile("p_filter.txt", kMatrix + reflection("30", "500", "2", "2") +
                                                    reflection("60", "2.0", "2", "2") +
                                                    reflection("90", "2.2e9", "2", "2"))},
         {"{dir}/f_0001.cbf", "--predictions={dir}/p_filter.txt"}, "png", Origin::before, kBadItems},
        {"predictions_binary_with_inf",
         {frameFile(), {"p.bin",
                        [] {
                            const float inf = std::numeric_limits<float>::infinity();
                            return binaryPredictions({{50, 30, 0.5f, 4, 3, 0.8f, 0, 0, 0.5f, 30},
                                                      {150, 60, 0.5f, 6, 2, 0.8f, 0, 0, 0.5f, -45},
                                                      {inf, 60, 0.5f, 6, 2, 0.8f, 0, 0, 0.5f, 0},
                                                      {100, 99.5f, 0.5f, 3, 3, 0.8f, 0, 0, 0.5f, 0}});
                        }}},
         {"{dir}/f_0001.cbf", "--predictions={dir}/p.bin", "--exportscale=2"}, "png", Origin::before, kBadItems},
        {"prediction_just_above_the_edge", {frameFile(), textFile("edge1.txt", reflection("100.5", "-4.6", "5", "5"))},
         {"{dir}/f_0001.cbf", "--predictions={dir}/edge1.txt"}, "png", Origin::before, kEdge},
        {"prediction_above_the_edge_with_one_inside",
         {frameFile(), textFile("edge2.txt", reflection("100.5", "-5.9", "5", "5") + reflection("50", "50", "5", "3"))},
         {"{dir}/f_0001.cbf", "--predictions={dir}/edge2.txt"}, "png", Origin::before, kEdge},
        {"predictions_at_every_edge_wide_pen",
         {frameFile(), textFile("edge3.txt", kEveryEdge)},
         {"{dir}/f_0001.cbf", "--predictions={dir}/edge3.txt", "--pen-size=10"}, "png", Origin::before, kEdge},
        {"predictions_at_the_exportrect_edges_svg",
         {frameFile(), textFile("edge4.txt", reflection("8", "40", "4", "4") + reflection("100", "17", "4", "3") +
                                                 reflection("160", "99", "3", "3") + reflection("120", "60", "5", "5") +
                                                 reflection("-2", "-2", "3", "3"))},
         {"{dir}/f_0001.cbf", "--predictions={dir}/edge4.txt", "--exportscale=1.5", "--exportrect=10,20,300,200"},
         "svg", Origin::before, kEdge},
        {"predictions_at_every_edge_exportrect_svg",
         {frameFile(), textFile("edge3.txt", kEveryEdge)},
         {"{dir}/f_0001.cbf", "--predictions={dir}/edge3.txt", "--exportrect=10,20,300,200"}, "svg", Origin::before,
         kEdge},
        {"predictions_negative_pen_size",
         {frameFile(), textFile("edge5.txt", kMatrix + ordinaryEllipses(5) + reflection("100.5", "-4.6", "5", "5") +
                                                 reflection("-30", "50", "4", "4") + reflection("30", "-5.9", "5", "5") +
                                                 reflection("60", "-6.4", "5", "5") + reflection("150", "-6.9", "5", "5") +
                                                 reflection("-5.6", "50", "4", "4") + reflection("206.9", "20", "4", "4"))},
         {"{dir}/f_0001.cbf", "--predictions={dir}/edge5.txt", "--pen-size=-2"}, "png", Origin::before, kEdge},
        {"huge_ellipses",
         {frameFile(), textFile("huge.txt", kMatrix + reflection("100", "50", "1e6", "3e5", "20") +
                                                reflection("30", "30", "150", "80", "45") +
                                                reflection("-4000", "50", "4030", "4000"))},
         {"{dir}/f_0001.cbf", "--predictions={dir}/huge.txt", "--exportscale=0.8"}, "png", Origin::before,
         kBadItems},
        {"overlay_labels",
         {frameFile(), textFile("p_filter.txt", kMatrix + ordinaryEllipses(12)),
          textFile("SPOT.XDS", "20.5 30.5 0.5 1234\n199.5 99.5 0.5 77\n")},
         {"{dir}/f_0001.cbf", "--predictions={dir}/p_filter.txt", "--spots={dir}/SPOT.XDS", "--overlay=6,6",
          "--overlay=20,30", "--overlay=199,99", "--overlay=-500,40", "--exportscale=2"},
         "png", Origin::current, kSame},
        {"overlay_labels_svg",
         {frameFile(), textFile("p_filter.txt", kMatrix + ordinaryEllipses(12)),
          textFile("SPOT.XDS", "20.5 30.5 0.5 1234\n")},
         {"{dir}/f_0001.cbf", "--predictions={dir}/p_filter.txt", "--spots={dir}/SPOT.XDS", "--overlay=6,6",
          "--overlay=20,30"},
         "svg", Origin::current, kSame},

        // ---- High zoom with pixel values.
        {"pixel_values_png", {frameFile()}, {"{dir}/f_0001.cbf", "--showrect=0,0,4,3", "--exportscale=50"}, "png",
         Origin::before, kGlyphs},
        {"pixel_values_svg", {frameFile()}, {"{dir}/f_0001.cbf", "--showrect=0,0,4,3", "--exportscale=50"}, "svg",
         Origin::before, kSvgText},
        {"pixel_values_inverted_marked_jpg", {frameFile()},
         {"{dir}/f_0001.cbf", "--showrect=118,69,4,3", "--exportscale=40", "--contrast-invert", "--mark-value=0"},
         "jpg", Origin::before, kGlyphs},

        // ---- Views, scales and contrast.
        {"showrect_fractional_scale", {frameFile()},
         {"{dir}/f_0001.cbf", "--showrect=30.5,10.25,50,33", "--exportscale=2.7"}, "png", Origin::current, kSame},
        {"exportrect_beyond_the_view", {frameFile()},
         {"{dir}/f_0001.cbf", "--showrect=50,20,40,30", "--exportscale=2", "--exportrect=-10,-5,120,90"}, "png",
         Origin::current, kSame},
        {"contrast_window_inverted_svg", {frameFile()},
         {"{dir}/f_0001.cbf", "--contrast-low=3", "--contrast-high=6.5", "--contrast-invert", "--exportscale=0.75"},
         "svg", Origin::current, kSame},

        // ---- Inputs the last round deliberately answers otherwise.
        {"frame_claiming_100000_squared", {textFile("huge.cbf", tinyFrameClaiming(100000, 100000))},
         {"{dir}/huge.cbf", "--exportscale=0.001"}, "png", Origin::current, kRefusal},
        {"frame_claiming_2147483647_squared", {textFile("huge.cbf", tinyFrameClaiming(2147483647, 2147483647))},
         {"{dir}/huge.cbf", "--exportscale=0.00000005"}, "png", Origin::current, kRefusal},
        {"frame_too_wide_for_a_picture", {textFile("wide.cbf", tinyFrameClaiming(3000000, 3))},
         {"{dir}/wide.cbf", "--exportscale=0.0001"}, "png", Origin::current, kSame},
    };
    return table;
}

// ---- Running a case

std::string sourceDir() { return XELPOR_SOURCE_DIR; }
std::string referenceDir() { return sourceDir() + "/tests/regression/references"; }

bool regenerating()
{
    const char* v = std::getenv("XELPOR_REGENERATE_REFERENCES");
    return v && *v && std::string(v) != "0";
}

// The binary that runs a case: this build's, or when regenerating, the build the case names.
std::string binaryFor(const Case& c)
{
    if (!regenerating())
        return XELPOR_BINARY_PATH;
    const char* key = c.origin == Origin::before ? "XELPOR_REFERENCE_BEFORE" : "XELPOR_REFERENCE_CURRENT";
    const char* v = std::getenv(key);
    return v && *v ? v : "";
}

// A fontconfig set-up that shows only the fonts of fonts-dejavu-core, with the system's rules,
// so that the fonts a machine has beyond them cannot change a picture. Empty when they are missing.
std::string fontConfig(const TempDir& dir)
{
    static const char* const kFonts[] = {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf", "DejaVuSansMono.ttf",
                                         "DejaVuSansMono-Bold.ttf", "DejaVuSerif.ttf", "DejaVuSerif-Bold.ttf"};
    const std::string fonts = dir.file("fonts");
    mkdir(fonts.c_str(), 0700);
    for (const char* font : kFonts) {
        const std::string from = std::string("/usr/share/fonts/truetype/dejavu/") + font;
        struct stat st {};
        if (stat(from.c_str(), &st) != 0)
            return "";
        if (symlink(from.c_str(), (fonts + "/" + font).c_str()) != 0)
            return "";
    }
    const std::string conf = dir.file("fonts.conf");
    testfiles::write_file(conf, "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"urn:fontconfig:fonts.dtd\">\n"
                                "<fontconfig>\n  <dir>" + fonts + "</dir>\n  <cachedir>" + dir.file("fontcache") +
                                "</cachedir>\n  <include ignore_missing=\"yes\">/etc/fonts/conf.d</include>\n"
                                "</fontconfig>\n");
    return conf;
}

std::string replaceAll(std::string s, const std::string& from, const std::string& to)
{
    for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
    return s;
}

// The output with the run's folder written as "{dir}", the figure of each timing line
// ("it took 0.0012 to convert the image.") as "#", and the address printed for each prediction
// set's tree item (a line of a large number alone) as "#address".
std::string masked(const std::string& output, const TempDir& dir)
{
    static const std::regex timing(R"((^|\n)it took [^ \n]+)");
    static const std::regex address(R"((^|\n)[0-9]{8,}(?=\n))");
    const std::string s = std::regex_replace(replaceAll(output, dir.path(), "{dir}"), timing, "$1it took #");
    return std::regex_replace(s, address, "$1#address");
}

// The <text> elements of an SVG file, one a line, in file order.
std::string svgTexts(const std::string& svg)
{
    static const std::regex element(R"(<text\b[^>]*>[\s\S]*?</text>|<text\b[^>]*/>)");
    std::string result;
    for (auto it = std::sregex_iterator(svg.begin(), svg.end(), element); it != std::sregex_iterator(); ++it)
        result += replaceAll(replaceAll(it->str(), "\r", ""), "\n", "\\n") + "\n";
    return result;
}

// Everything but the picture: which build, the exit status, both streams and the SVG's texts.
std::string record(Origin origin, const testfiles::RunResult& run, const TempDir& dir, const std::string& svg)
{
    std::string r = "origin: " + std::string(originName(origin)) + "\nstatus: " + std::to_string(run.status) +
                    "\n--- standard output\n" + masked(run.out, dir) + "--- standard error\n" + masked(run.err, dir);
    if (!svg.empty())
        r += "--- svg text elements\n" + svgTexts(svg);
    return r;
}

std::string readIfThere(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The picture as pixels: PNG and JPG decoded here, SVG rasterised by rsvg-convert.
QImage pictureOf(const std::string& file, const std::string& kind, const std::vector<std::string>& env,
                 std::string& problem)
{
    std::string png = file;
    if (kind == "svg") {
        png = file + ".png";
        // At the size of the SVG's own coordinates: one picture pixel per exported pixel.
        std::vector<std::string> args = {"-o", png, file};
        static const std::regex viewBox(R"re(<svg\b[^>]*\bviewBox="[-0-9.]+ [-0-9.]+ ([0-9]+) ([0-9]+)")re");
        std::smatch size;
        const std::string svg = readIfThere(file);
        if (std::regex_search(svg, size, viewBox))
            args.insert(args.begin(), {"-w", size[1].str(), "-h", size[2].str()});
        const testfiles::RunResult r = testfiles::run_program("/usr/bin/rsvg-convert", args, env);
        if (r.status != 0) {
            problem = "rsvg-convert failed: " + r.err;
            return {};
        }
    }
    QImage image(QString::fromStdString(png));
    if (image.isNull())
        problem = "no picture could be read from " + png;
    return image.convertToFormat(QImage::Format_ARGB32);
}

// Where the pixels of two pictures differ, in words; empty when they are equal.
std::string pictureDifference(const QImage& want, const QImage& got)
{
    if (want.size() != got.size())
        return "size " + std::to_string(got.width()) + " x " + std::to_string(got.height()) + ", reference " +
               std::to_string(want.width()) + " x " + std::to_string(want.height());
    long differing = 0;
    int largest = 0, firstX = -1, firstY = -1;
    for (int y = 0; y < want.height(); ++y) {
        const QRgb* a = reinterpret_cast<const QRgb*>(want.constScanLine(y));
        const QRgb* b = reinterpret_cast<const QRgb*>(got.constScanLine(y));
        for (int x = 0; x < want.width(); ++x) {
            if (a[x] == b[x])
                continue;
            if (differing++ == 0) {
                firstX = x;
                firstY = y;
            }
            for (int shift : {0, 8, 16, 24})
                largest = std::max(largest, std::abs(int((a[x] >> shift) & 255) - int((b[x] >> shift) & 255)));
        }
    }
    if (differing == 0)
        return "";
    return std::to_string(differing) + " pixels differ, by up to " + std::to_string(largest) + ", the first at (" +
           std::to_string(firstX) + ", " + std::to_string(firstY) + ")";
}


const std::string kActualFolder = "regression-actual";

// A failing case leaves what it made beside the test's working folder, for review; a run of the
// case first clears what an earlier run left there.
void clearFailure(const std::string& name)
{
    for (const char* ext : {".txt", ".png", ".jpg", ".svg"})
        std::remove((kActualFolder + "/" + name + ext).c_str());
}

void keepFailure(const std::string& name, const std::string& text, const QImage& picture, const std::string& file,
                 const std::string& kind)
{
    const std::string& folder = kActualFolder;
    mkdir(folder.c_str(), 0755);
    testfiles::write_file(folder + "/" + name + ".txt", text);
    picture.save(QString::fromStdString(folder + "/" + name + ".png"));
    if (kind != "png")
        testfiles::write_file(folder + "/" + name + "." + kind, readIfThere(file));
}

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class PictureRegression : public testing::TestWithParam<Case> {};

TEST_P(PictureRegression, OutputsAndPictureEqualTheReference)
{
    const Case& c = GetParam();
    const std::string binary = binaryFor(c);
    ASSERT_FALSE(binary.empty()) << "regenerating " << c.name << " needs the binary its reference comes from: "
                                 << (c.origin == Origin::before ? "XELPOR_REFERENCE_BEFORE" : "XELPOR_REFERENCE_CURRENT");
    clearFailure(c.name);
    TempDir dir;
    for (const InputFile& f : c.files)
        f.write(dir.file(f.name), f.content());
    const std::string fonts = fontConfig(dir);
    ASSERT_FALSE(fonts.empty()) << "the fonts of fonts-dejavu-core are missing";
    const std::vector<std::string> env = testfiles::headless_environment({"FONTCONFIG_FILE=" + fonts});

    const std::string picture = dir.file(std::string("out.") + c.picture);
    std::vector<std::string> args;
    for (const std::string& a : c.args)
        args.push_back(replaceAll(a, "{dir}", dir.path()));
    args.push_back("--export=" + picture);
    // Within 4 GB of address space (not applied under the address sanitizer), as a user's
    // machine would hold an input claiming a huge frame.
    const testfiles::RunResult run = testfiles::run_limited(binary, args, {60, 4000000000LL}, env);

    // A run that writes no picture has none in its reference either.
    struct stat st {};
    const bool written = stat(picture.c_str(), &st) == 0;
    const std::string svg = written && std::string(c.picture) == "svg" ? readIfThere(picture) : "";
    const std::string got = record(c.origin, run, dir, svg) + (written ? "" : "--- no picture\n");
    std::string problem;
    const QImage pixels = written ? pictureOf(picture, c.picture, env, problem) : QImage();
    ASSERT_TRUE(problem.empty()) << problem << "\n" << got;

    const std::string referenceText = referenceDir() + "/" + c.name + ".txt";
    const std::string referencePng = referenceDir() + "/" + c.name + ".png";
    if (regenerating()) {
        testfiles::write_file(referenceText, got);
        std::remove(referencePng.c_str());
        if (written) {
            ASSERT_TRUE(pixels.save(QString::fromStdString(referencePng), "PNG", 9)) << referencePng;
        }
        return;
    }
    const std::string want = readIfThere(referenceText);
    ASSERT_FALSE(want.empty()) << "no reference for " << c.name;
    const QImage wantPixels = QImage(QString::fromStdString(referencePng)).convertToFormat(QImage::Format_ARGB32);
    const std::string difference = pictureDifference(wantPixels, pixels);
    if (got != want || !difference.empty())
        keepFailure(c.name, got, pixels, picture, c.picture);
    const std::string origin = std::string("the reference comes from the ") +
                               (c.origin == Origin::before ? "build of 55836c4" : "current build") + ": " + c.why;
    EXPECT_EQ(got, want) << origin;
    EXPECT_EQ(difference, "") << "the picture differs from " << referencePng << " (" << origin
                              << "); this run's picture is in regression-actual/";
}

INSTANTIATE_TEST_SUITE_P(Cases, PictureRegression, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// Every reference file belongs to a case of the table, so that a renamed case leaves nothing behind.
TEST(PictureRegressionReferences, EachFileBelongsToACase)
{
    QStringList names;
    for (const Case& c : cases())
        names << QString(c.name) + ".txt" << QString(c.name) + ".png";
    const QStringList files = QDir(QString::fromStdString(referenceDir())).entryList(QDir::Files);
    for (const QString& file : files)
        EXPECT_TRUE(names.contains(file)) << file.toStdString() << " belongs to no case";
}

}  // namespace
