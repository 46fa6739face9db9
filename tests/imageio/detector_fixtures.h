// Small but typical frames of the ADSC, MarCCD, R-AXIS and mar345 families, and the header
// buffer that the header readers receive. Shared by the reader tests and the end-to-end tests.
#pragma once
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "capture.h"
#include "header_buffer.h"
#include "header_front_end.h"
#include "header_report.h"
#include "image_header.h"
#include "image_reader.h"
#include "test_files.h"

namespace fixtures {

using testfiles::Bytes;

// The header buffer as the front end prepares it from a file's content.
inline Bytes header_buffer(const Bytes& content) { return make_header_buffer(content.data(), content.size()); }

inline Bytes header_buffer(const std::string& content) { return make_header_buffer(content); }

// One call of a header reader on the buffer made from content, with what it printed.
struct ReaderRun {
    int result = -1;
    ImageHeader h;
    std::string out;
};

template <typename Reader>
ReaderRun run_reader(Reader reader, const Bytes& content)
{
    Bytes buffer = header_buffer(content);
    ReaderRun run;
    run.h.detn = "stale";  // the reader must reset the record itself
    run.h.numx = 99;
    testfiles::CaptureFd capture(1);
    run.result = reader(buffer.data(), run.h);
    run.out = capture.text();
    return run;
}

template <typename Reader>
ReaderRun run_reader(Reader reader, const std::string& content)
{
    return run_reader(reader, testfiles::to_bytes(content));
}

// Two records hold the same values (NaN equal to NaN, floats compared bit for bit otherwise).
inline void expect_same_header(const ImageHeader& a, const ImageHeader& b)
{
    auto same = [](float x, float y) { return std::memcmp(&x, &y, sizeof x) == 0; };
    EXPECT_EQ(a.format, b.format);
    EXPECT_EQ(a.detn, b.detn);
    EXPECT_EQ(a.date, b.date);
    EXPECT_EQ(a.xds_type, b.xds_type);
    EXPECT_EQ(a.xds_content, b.xds_content);
    const float ImageHeader::*floats[] = {
        &ImageHeader::dist, &ImageHeader::wave, &ImageHeader::osca,  &ImageHeader::phis,
        &ImageHeader::phie, &ImageHeader::omes, &ImageHeader::omee,  &ImageHeader::chis,
        &ImageHeader::chie, &ImageHeader::kaps, &ImageHeader::kape,  &ImageHeader::twot,
        &ImageHeader::pixx, &ImageHeader::pixy, &ImageHeader::beax,  &ImageHeader::beay,
        &ImageHeader::etime, &ImageHeader::flux, &ImageHeader::thick, &ImageHeader::fpol,
    };
    for (auto f : floats)
        EXPECT_TRUE(same(a.*f, b.*f)) << a.*f << " != " << b.*f;
    EXPECT_EQ(a.numx, b.numx);
    EXPECT_EQ(a.numy, b.numy);
    EXPECT_EQ(a.ovld, b.ovld);
    EXPECT_EQ(a.epoch, b.epoch);
    EXPECT_EQ(a.msec, b.msec);
    EXPECT_EQ(a.skip, b.skip);
    EXPECT_EQ(a.dbor, b.dbor);
}

// A way of storing a fixture on disk. The header is read by content, whatever the name; the
// whole file is decompressed only when its name says how.
struct FileKind {
    const char* name;
    void (*write)(const std::string& path, const Bytes& content);
    bool name_tells_compression;
};

inline void write_plain(const std::string& path, const Bytes& content) { testfiles::write_file(path, content); }

const FileKind kPlainFile{"frame_001.img", write_plain, true};
const FileKind kFileKinds[] = {
    kPlainFile,
    {"frame_001.img.gz", testfiles::write_gzip, true},
    {"frame_001.img.bz2", testfiles::write_bzip2, true},
    {"frame_001_gzip.img", testfiles::write_gzip, false},
};

// A whole load as the view does it: open, header, pixels, close; with everything printed.
struct LoadRun {
    int32_t open = -1;
    ImageHeader h;
    std::vector<int32_t> pixels;
    std::string out;
};

inline LoadRun load_frame(const std::string& path)
{
    LoadRun run;
    testfiles::CaptureFd out(1);
    ImageReader reader;
    run.open = reader.open(path);
    if (run.open == 0) {
        run.h = reader.get_header();
        reader.read_data(run.pixels, 0);
        reader.close();
    }
    run.out = out.text();
    return run;
}

// Writes content to a file of the given name in a fresh folder (plainly unless write says
// otherwise) and loads it as load_frame does.
inline LoadRun load_file(const std::string& name, const Bytes& content,
                         void (*write)(const std::string&, const Bytes&) = write_plain)
{
    testfiles::TempDir dir;
    write(dir.file(name), content);
    return load_frame(dir.file(name));
}

// get_header on content written to a file of the given name, with what it printed.
struct HeaderRun {
    ImageHeader h;
    std::string out;
};

inline HeaderRun header_of_file(const std::string& name, const Bytes& content,
                                void (*write)(const std::string&, const Bytes&) = write_plain)
{
    testfiles::TempDir dir;
    write(dir.file(name), content);
    HeaderRun run;
    testfiles::CaptureFd out(1);
    run.h = get_header(dir.file(name));
    run.out = out.text();
    return run;
}

// What get_header and then the full header report print for content in a plain file.
inline std::string report_of_file(const std::string& name, const Bytes& content)
{
    testfiles::TempDir dir;
    write_plain(dir.file(name), content);
    testfiles::CaptureFd out(1);
    ImageHeader h = get_header(dir.file(name));
    print_header(h, 1);
    return out.text();
}

// Random bytes over a typical frame, 300 times: every field may hold anything, text or binary,
// and every third frame is cut short as well. The reader must neither fail nor crash, and the
// record must keep its format.
template <typename Reader, typename Frame>
void expect_scrambled_frames_read_safely(Reader reader, Frame frame_for_seed, int32_t format)
{
    for (uint32_t seed = 0; seed < 300; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 random(seed);
        Bytes b = frame_for_seed(seed);
        size_t count = 1 + random() % 64;
        for (size_t i = 0; i < count; ++i)
            b[random() % b.size()] = static_cast<unsigned char>(random());
        if (seed % 3 == 0)
            b.resize(1 + random() % b.size());
        Bytes buffer = header_buffer(b);
        ImageHeader h;
        testfiles::CaptureFd quiet(1);
        int result = reader(buffer.data(), h);
        EXPECT_TRUE(result == 0 || result == 1);
        EXPECT_EQ(h.format, format);
    }
}

// Pixel values of the fixtures: a ramp with a few values above 32767 in every row.
inline uint16_t pixel_value(size_t i) { return static_cast<uint16_t>(i % 7 == 3 ? 40000 + i : i * 37 + 11); }

// The first count pixel values of a fixture, as a 16-bit detector delivers them.
inline std::vector<int32_t> fixture_pixels(size_t count)
{
    std::vector<int32_t> v(count);
    for (size_t i = 0; i < count; ++i)
        v[i] = pixel_value(i);
    return v;
}

inline void put_pixels16(Bytes& b, size_t at, size_t count, bool big_endian)
{
    for (size_t i = 0; i < count; ++i) {
        if (big_endian)
            testfiles::put_be16(b, at + 2 * i, pixel_value(i));
        else
            testfiles::put_le16(b, at + 2 * i, pixel_value(i));
    }
}

inline void put_text(Bytes& b, size_t at, const std::string& text)
{
    if (b.size() < at + text.size())
        b.resize(at + text.size(), 0);
    std::memcpy(b.data() + at, text.data(), text.size());
}

inline void put_float(Bytes& b, size_t at, float v, bool big_endian)
{
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    if (big_endian)
        testfiles::put_be32(b, at, bits);
    else
        testfiles::put_le32(b, at, bits);
}

// ---- ADSC: a text header padded with blanks to HEADER_BYTES, then 16-bit pixels.

constexpr int ADSC_NX = 24, ADSC_NY = 20;

inline std::string adsc_header_text()
{
    return "{\n"
           "HEADER_BYTES=  512;\n"
           "DIM=2;\n"
           "BYTE_ORDER=little_endian;\n"
           "TYPE=unsigned_short;\n"
           "SIZE1=24;\n"
           "SIZE2=20;\n"
           "PIXEL_SIZE=0.10259;\n"
           "BIN=2x2;\n"
           "ADC=slow;\n"
           "DETECTOR_SN=457;\n"
           "BEAMLINE=24_ID_E;\n"
           "DATE=Sat Feb 20 06:21:02 2010;\n"
           "TIME=0;\n"
           "TIME=1.25;\n"
           "DISTANCE=350.000;\n"
           "OSC_RANGE=0.500;\n"
           "PHI=90.000;\n"
           "OSC_START=90.000;\n"
           "TWOTHETA=0.000;\n"
           "AXIS=phi;\n"
           "WAVELENGTH=0.97918;\n"
           "BEAM_CENTER_X=1.2311;\n"
           "BEAM_CENTER_Y=1.0259;\n"
           "CCD_IMAGE_SATURATION=65535;\n"
           "}\n";
}

inline Bytes adsc_frame()
{
    Bytes b = testfiles::to_bytes(adsc_header_text());
    b.resize(512, ' ');
    put_pixels16(b, 512, ADSC_NX * ADSC_NY, false);
    return b;
}

// ---- MarCCD: 1024 bytes of TIFF prefix, the 3072-byte frame header, 16-bit pixels from 4096.

constexpr int MARCCD_NX = 16, MARCCD_NY = 12;
constexpr size_t MARCCD_FRAME = 1024;

inline Bytes marccd_frame()
{
    using testfiles::put_le32;
    Bytes b(4096, 0);
    put_text(b, 0, "II*");
    const size_t f = MARCCD_FRAME;
    put_le32(b, f + 0, 2);  // header type
    put_text(b, f + 4, "MMX");
    put_le32(b, f + 28, 1234);        // header byte order
    put_le32(b, f + 32, 1234);        // pixel data byte order
    put_le32(b, f + 80, MARCCD_NX);   // nfast
    put_le32(b, f + 84, MARCCD_NY);   // nslow
    put_le32(b, f + 88, 2);           // depth
    put_le32(b, f + 104, 65535);      // saturation
    put_le32(b, f + 644, 8250);       // beam x, 1/1000 pixel
    put_le32(b, f + 648, 5750);       // beam y
    put_le32(b, f + 668, 0);          // start two-theta
    put_le32(b, f + 672, 0);          // start omega
    put_le32(b, f + 676, 0);          // start chi
    put_le32(b, f + 684, 45000);      // start phi
    put_le32(b, f + 696, 150000);     // distance, um
    put_le32(b, f + 716, 45000);      // end phi: left at the start
    put_le32(b, f + 732, 4);          // rotation axis: phi
    put_le32(b, f + 736, 1000);       // rotation range
    put_le32(b, f + 772, 73242);      // pixel size x, nm
    put_le32(b, f + 776, 73242);      // pixel size y
    put_le32(b, f + 908, 97918);      // wavelength, fm
    put_text(b, f + 1344, "021512342011.56");
    put_text(b, f + 1408, "021512352011.06");
    put_text(b, f + 1440, "\nDetector Serial Number = 12 \nbeamline 23-ID-B\n");
    put_pixels16(b, 4096, MARCCD_NX * MARCCD_NY, false);
    return b;
}

// ---- R-AXIS: "RAXIS" and a binary header, pixels from byte 6000.

constexpr int RAXIS_NX = 16, RAXIS_NY = 10;

inline Bytes raxis_frame(bool big_endian)
{
    Bytes b(6000, 0);
    put_text(b, 0, "RAXIS     ");
    put_text(b, 10, "IV++");
    auto i32 = [&](size_t at, uint32_t v) {
        if (big_endian)
            testfiles::put_be32(b, at, v);
        else
            testfiles::put_le32(b, at, v);
    };
    auto f32 = [&](size_t at, float v) { put_float(b, at, v, big_endian); };
    f32(292, 1.5418f);   // wavelength
    f32(344, 100.5f);    // distance
    f32(524, 30.0f);     // phi start
    f32(528, 31.5f);     // phi end
    f32(540, 8.5f);      // beam x, pixels
    f32(544, 4.75f);     // beam y
    f32(548, 12.0f);     // omega
    f32(552, -45.0f);    // chi
    f32(556, 2.5f);      // two-theta
    i32(768, RAXIS_NX);
    i32(772, RAXIS_NY);
    f32(776, 0.1f);      // pixel size x
    f32(780, 0.1f);      // pixel size y
    i32(784, 2 * RAXIS_NX);  // record length
    f32(800, 8.0f);      // compression ratio
    put_pixels16(b, 6000, RAXIS_NX * RAXIS_NY, big_endian);
    return b;
}

// ---- mar345: 32 integers, "mar research" at 128, 64-byte keyword records from 192.

inline std::string mar345_record(const std::string& keyword, const std::string& value)
{
    std::string r = keyword;
    r.resize(15, ' ');
    r += value;
    r.resize(63, ' ');
    return r + "\n";
}

inline Bytes mar345_frame(bool big_endian)
{
    Bytes b(4096, ' ');
    const uint32_t words[16] = {1234, 2300, 1204, 1, 0, 5290000, 150, 150,
                                1541800, 200000, 10000, 11000, 0, 0, 0, 0};
    for (size_t k = 0; k < 32; ++k) {
        uint32_t v = k < 16 ? words[k] : 0;
        if (big_endian)
            testfiles::put_be32(b, 4 * k, v);
        else
            testfiles::put_le32(b, 4 * k, v);
    }
    const std::string records[] = {
        mar345_record("mar research", ""),
        mar345_record("PROGRAM", "scan345 Version 2.2"),
        mar345_record("DATE", "Thu Mar 12 10:12:01 2009"),
        mar345_record("SCANNER", "14"),
        mar345_record("FORMAT", "2300  PCK  5290000"),
        mar345_record("HIGH", "1204"),
        mar345_record("PIXEL", "LENGTH 150  HEIGHT 150"),
        mar345_record("WAVELENGTH", "1.54180"),
        mar345_record("DISTANCE", "200.000"),
        mar345_record("PHI", "START 10.000  END 11.000  OSC 1"),
        mar345_record("CENTER", "X 1150.250  Y 1149.750"),
        mar345_record("REMARK", "first"),
        mar345_record("REMARK", "second"),
        mar345_record("END OF HEADER", ""),
        mar345_record("CENTER", "X 1.000  Y 2.000"),
    };
    size_t at = 128;
    for (const std::string& r : records) {
        put_text(b, at, r);
        at += 64;
    }
    // Packed pixels follow the 4096-byte header; they are not decoded, a few bytes suffice.
    put_text(b, 4096, "\nCCP4 packed image, X: 2300, Y: 2300\n");
    return b;
}

}  // namespace fixtures
