// Frames of the Rigaku, Bruker and XDS special families, built in memory from their header
// entries and a small pixel array. Shared by the reader tests and the end-to-end tests.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "test_files.h"

namespace builders {

using testfiles::Bytes;

// ---- Rigaku: a "KEY=value;" text header between braces, then the pixels.

// The "KEY=value" entries of a header in file order; written as "KEY=value;" lines between
// braces. Entries that start with "!" are written as they are, without ";".
struct RigakuLines {
    std::vector<std::string> lines;

    static std::string key_of(const std::string& line) { return line.substr(0, line.find('=')); }

    // Replaces the entry of that key, or appends one.
    RigakuLines& set(const std::string& key, const std::string& value)
    {
        for (std::string& line : lines)
            if (line[0] != '!' && key_of(line) == key) {
                line = key + "=" + value;
                return *this;
            }
        lines.push_back(key + "=" + value);
        return *this;
    }
    RigakuLines& drop(const std::string& key)
    {
        std::vector<std::string> kept;
        for (const std::string& line : lines)
            if (line[0] == '!' || key_of(line) != key)
                kept.push_back(line);
        lines = kept;
        return *this;
    }
    RigakuLines& raw(const std::string& line)
    {
        lines.push_back("!" + line);
        return *this;
    }
    // Gives the detector keys another family prefix.
    RigakuLines& rename_prefix(const std::string& from, const std::string& to)
    {
        for (std::string& line : lines)
            if (line.compare(0, from.size(), from) == 0)
                line = to + line.substr(from.size());
        return *this;
    }

    std::string text() const
    {
        std::string t = "{\n";
        for (const std::string& line : lines)
            t += line[0] == '!' ? line.substr(1) + "\n" : line + ";\n";
        return t + "}\n";
    }
};

// Pixel i of a fixture: 16-bit samples cover the whole unsigned range, 32-bit ones include the
// negative values that mark gaps between detector modules.
inline int32_t rigaku_pixel(int i, int sample_bytes)
{
    if (sample_bytes == 2)
        return (i * 347) % 65536;
    return i % 7 == 0 ? -1 : i * 100003;
}

inline std::vector<int32_t> rigaku_pixels(int pixels, int sample_bytes)
{
    std::vector<int32_t> v;
    for (int i = 0; i < pixels; ++i)
        v.push_back(rigaku_pixel(i, sample_bytes));
    return v;
}

// A header padded with blanks to `header_bytes`, then `pixels` samples of `sample_bytes` bytes,
// little-endian unless big_endian is set.
inline Bytes rigaku_file(const RigakuLines& lines, size_t header_bytes, int pixels, int sample_bytes,
                  bool big_endian = false)
{
    std::string text = lines.text();
    EXPECT_LE(text.size(), header_bytes) << "fixture header does not fit";
    text.resize(header_bytes, ' ');
    Bytes file = testfiles::to_bytes(text);
    for (int i = 0; i < pixels; ++i) {
        const uint32_t v = static_cast<uint32_t>(rigaku_pixel(i, sample_bytes));
        for (int b = 0; b < sample_bytes; ++b) {
            const int shift = 8 * (big_endian ? sample_bytes - 1 - b : b);
            file.push_back(static_cast<unsigned char>(v >> shift));
        }
    }
    return file;
}

// A Saturn 944+ CCD frame of 16 x 12 pixels written by d*TREK.
inline RigakuLines ccd_lines()
{
    RigakuLines l;
    l.lines = {
        "HEADER_BYTES= 2048",
        "DIM=2",
        "BYTE_ORDER=little_endian",
        "TYPE=unsigned_short",
        "SIZE1=16",
        "SIZE2=12",
        "Data_type=unsigned short int",
        "DTREK_DATE_TIME=30-Jun-2013 12:05:58",
        "DTREK_MODULE=dtrekimagedrv",
        "CCD_DETECTOR_DESCRIPTION=Saturn 944+",
        "CCD_DETECTOR_DIMENSIONS=16 12",
        "CCD_DETECTOR_IDENTIFICATION=Saturn944+ Serial N1234",
        "CCD_DETECTOR_SIZE=1.6 1.2",
        "CCD_DETECTOR_VECTORS=1 0 0 0 -1 0",
        "CCD_GONIO_DESCRIPTION=Eulerian 2-circle",
        "CCD_GONIO_NAMES=RotZ RotX/Swing RotY TransX TransY TransZ/Dist",
        "CCD_GONIO_NUM_VALUES=6",
        "CCD_GONIO_UNITS=deg deg deg mm mm mm",
        "CCD_GONIO_VALUES=0.000 -20.000 0.000 0.000 0.000 45.000",
        "CCD_SERIAL_NUMBER=N1234 B",
        "CCD_SPATIAL_BEAM_POSITION=8.250 6.500",
        "CCD_SPATIAL_DISTORTION_INFO=8.25 6.5 0.1 0.1",
        "CCD_SPATIAL_DISTORTION_TYPE=Simple_spatial",
        "CCD_SPATIAL_DISTORTION_VECTORS=1 0 0 -1",
        "CRYSTAL_GONIO_DESCRIPTION=Eulerian 3-circle",
        "CRYSTAL_GONIO_NAMES=Omega Chi Phi",
        "CRYSTAL_GONIO_NUM_VALUES=3",
        "CRYSTAL_GONIO_UNITS=deg deg deg",
        "CRYSTAL_GONIO_VALUES=-10.000 45.000 90.000",
        "ROTATION=-10.000 -9.500 0.500 10.000 1 1 0 0 0 0",
        "ROTATION_AXIS_NAME=Omega",
        "ROTATION_VECTOR=0 0 1",
        "SATURATED_VALUE=65535",
        "SCAN_ROTATION=-10.000 -9.500 0.500 10.000 1 1 0 0 0 0",
        "SCAN_ROTATION_AXIS_NAME=Omega",
        "SCAN_WAVELENGTH=1.5418",
        "SOURCE_WAVELENGTH=1 1.5418",
    };
    return l;
}

// A Pilatus 200K frame of 16 x 12 32-bit pixels: plain distance and two-theta names, the beam
// position without prefix, no serial number, the plain wavelength key, a phi scan, no date.
inline RigakuLines pilatus_lines()
{
    RigakuLines l;
    l.lines = {
        "HEADER_BYTES= 4096",
        "DIM=2",
        "BYTE_ORDER=little_endian",
        "TYPE=signed_long",
        "SIZE1=16",
        "SIZE2=12",
        "PILT_DETECTOR_DESCRIPTION=PILATUS 200K",
        "PILT_DETECTOR_DIMENSIONS=487 407",
        "PILT_DETECTOR_SIZE=2.72 2.04",
        "PILT_GONIO_NAMES=2Theta Omega Chi Phi Distance",
        "PILT_GONIO_UNITS=deg deg deg deg mm",
        "PILT_GONIO_VALUES=30.000 0.000 0.000 0.000 80.500",
        "PILT_SPATIAL_DISTORTION_TYPE=Simple_spatial",
        "SPATIAL_BEAM_POSITION=7.0 5.5",
        "CRYSTAL_GONIO_NAMES=Omega Chi Phi",
        "CRYSTAL_GONIO_VALUES=25.000 -54.740 120.000",
        "ROTATION=120.000 120.250 0.250 1.000 1 1 0 0 0 0",
        "ROTATION_AXIS_NAME=Phi",
        "SATURATED_VALUE=1048500",
        "SCAN_ROTATION=120.000 120.250 0.250",
        "SCAN_ROTATION_AXIS_NAME=Phi",
        "WAVELENGTH=0.71073",
    };
    return l;
}

// An Eiger 1M frame: big-endian marker, a kappa goniometer, a scan about chi, whose angles
// stay those of the goniometer.
inline RigakuLines eiger_lines()
{
    RigakuLines l;
    l.lines = {
        "HEADER_BYTES=  1024",
        "BYTE_ORDER=big_endian",
        "SIZE1=16",
        "SIZE2=12",
        "EGR_DETECTOR_DESCRIPTION=Eiger 1M",
        "EGR_DETECTOR_DIMENSIONS=1028 1062",
        "EGR_DETECTOR_SIZE=1.2 0.9",
        "EGR_GONIO_NAMES=RotX/Swing Distance",
        "EGR_GONIO_UNITS=deg mm",
        "EGR_GONIO_VALUES=350.0 120.0",
        "EGR_SERIAL_NUMBER=E-32-0105",
        "EGR_SPATIAL_BEAM_POSITION=9.0 4.0",
        "EGR_SPATIAL_DISTORTION_TYPE=Simple_spatial",
        "CRYSTAL_GONIO_NAMES=Omega Kappa Phi Chi",
        "CRYSTAL_GONIO_VALUES=-30.0 60.0 15.0 5.0",
        "DTREK_DATE_TIME=01-Feb-2020 00:00:01",
        "ROTATION=5.0 6.0 1.0",
        "ROTATION_AXIS_NAME=Chi",
        "SATURATED_VALUE=65535",
        "SCAN_ROTATION=5.0 6.0 1.0",
        "SCAN_ROTATION_AXIS_NAME=Chi",
        "SCAN_WAVELENGTH=0.559422",
    };
    return l;
}

// ---- Bruker: 80-character records in 512-byte blocks, then one-byte pixels and overflow tables.

// One 80-character record: the keyword padded to 7 characters, a colon, 72 characters of values.
inline std::string bruker_record(const std::string& keyword, const std::string& values)
{
    std::string r = keyword;
    r.resize(7, ' ');
    r += ':';
    r += values;
    r.resize(80, ' ');
    return r;
}

// The records of a typical small frame (32 x 32 one-byte pixels, 15 header blocks), in the
// order the detector software writes them.
inline std::map<int, std::string> typical_records()
{
    std::map<int, std::string> r = {
        {0, bruker_record("FORMAT", "86")},
        {1, bruker_record("VERSION", "11")},
        {2, bruker_record("HDRBLKS", "15")},
        {3, bruker_record("TYPE", "SCAN")},
        {4, bruker_record("SITE", "CRYSTALLOGRAPHY LAB")},
        {5, bruker_record("MODEL", "SMART APEX")},
        {6, bruker_record("USER", "xelpor")},
        {7, bruker_record("SAMPLE", "lysozyme")},
        {9, bruker_record("RUN", "1")},
        {19, bruker_record("NCOUNTS", "4301 0")},
        {20, bruker_record("NOVERFL", "-1 0 0")},
        {21, bruker_record("MINIMUM", "0")},
        {22, bruker_record("MAXIMUM", "60000")},
        {25, bruker_record("FILENAM", "lyso_01_0001.sfrm")},
        {26, bruker_record("CREATED", "01/15/14  12:34:56")},
        {27, bruker_record("CUMULAT", "10.000000")},
        {30, bruker_record("OSCILLA", "0")},
        {31, bruker_record("NSTEPS", "1")},
        {32, bruker_record("RANGE", "0.5000")},
        {33, bruker_record("START", "10.0000")},
        {34, bruker_record("INCREME", "0.5000")},
        {35, bruker_record("NUMBER", "1")},
        {36, bruker_record("NFRAMES", "1")},
        {37, bruker_record("ANGLES", "330.0000 10.0000 45.0000 54.7400")},
        {39, bruker_record("NPIXELB", "1 1")},
        {40, bruker_record("NROWS", "32 1")},
        {41, bruker_record("NCOLS", "32 1")},
        {42, bruker_record("WORDORD", "0")},
        {43, bruker_record("LONGORD", "0")},
        {44, bruker_record("TARGET", "Mo")},
        {45, bruker_record("SOURCEK", "50.0")},
        {46, bruker_record("SOURCEM", "30.0")},
        {54, bruker_record("CENTER", "8.5000 7.2500 8.5000 7.2500")},
        {55, bruker_record("DISTANC", "5.000 6.000")},
        {57, bruker_record("COMPRES", "NONE")},
        {63, bruker_record("WAVELEN", "0.71073 0.70930 0.71359")},
        {65, bruker_record("AXIS", "2")},
        {66, bruker_record("ENDING", "330.0000 10.5000 45.0000 54.7400")},
        {77, bruker_record("DETTYPE", "CCD-PXL-L6R 37.037 1.00 0 0.0 0.0 1")},
        {79, bruker_record("NEXP", "1 0 0 0 0")},
    };
    return r;
}

// The 32 x 32 one-byte pixels of the fixture, in file order.
inline Bytes bruker_pixels()
{
    Bytes pixels;
    for (int i = 0; i < 32 * 32; ++i)
        pixels.push_back(static_cast<unsigned char>(i % 200));
    return pixels;
}

// Header of `blocks` 512-byte blocks: the records, blank-valued filler records where none is
// given; then the pixels and whatever follows them (the overflow tables).
inline Bytes bruker_file(const std::map<int, std::string>& records, int blocks = 15,
                  const Bytes& pixels = bruker_pixels(), const Bytes& tables = {})
{
    std::string text;
    for (int i = 0; i * 80 < blocks * 512; ++i) {
        const auto it = records.find(i);
        text += it != records.end() ? it->second : bruker_record("TITLE", "");
    }
    text.resize(size_t(blocks) * 512, ' ');
    Bytes file = testfiles::to_bytes(text);
    file.insert(file.end(), pixels.begin(), pixels.end());
    file.insert(file.end(), tables.begin(), tables.end());
    return file;
}

// ---- XDS special: a CBF file holding one of the tables XDS writes.

inline const std::string XDS_CONVENTION = "_array_data.header_convention \"XDS special\"";

// A CBF file as XDS writes it for its tables: the data block names the table, the text field
// of header_contents describes it, the MIME lines give the size, the binary data follows.
inline std::string xds_file(const std::string& block_line, const std::string& contents = "",
    const std::string& convention_line = XDS_CONVENTION,
    const std::string& size_lines =
        "X-Binary-Size-Fastest-Dimension: 4\r\nX-Binary-Size-Second-Dimension: 3\r\n")
{
    std::string convention = convention_line.empty() ? "" : convention_line + "\r\n";
    return "###CBF: VERSION 1.5, written by XDS\r\n\r\n" + block_line + "\r\n\r\n" + convention +
           "_array_data.header_contents\r\n;\r\n" + contents +
           ";\r\n\r\n_array_data.data\r\n;\r\n"
           "--CIF-BINARY-FORMAT-SECTION--\r\n"
           "Content-Type: application/octet-stream;\r\n"
           "     conversions=\"x-CBF_BYTE_OFFSET\"\r\n"
           "Content-Transfer-Encoding: BINARY\r\n"
           "X-Binary-Size: 12\r\n"
           "X-Binary-ID: 1\r\n"
           "X-Binary-Element-Type: \"signed 32-bit integer\"\r\n"
           "X-Binary-Element-Byte-Order: LITTLE_ENDIAN\r\n"
           "X-Binary-Number-of-Elements: 12\r\n" +
           size_lines + "X-Binary-Size-Padding: 4095\r\n\r\n\x0c\x1a\x04\xd5" +
           std::string(12, '\x01') + "\r\n--CIF-BINARY-FORMAT-SECTION----\r\n;\r\n";
}

}  // namespace builders
