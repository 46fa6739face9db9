// A complete imgCIF detector image header, written by hand from the imgCIF categories, with
// each category in a section of its own so that tests can change or drop one.
#pragma once
#include <string>
#include <utility>
#include <vector>

namespace imgcif {

// A byte-offset CBF binary section holding `values` (each within one signed byte of the one
// before), as the data item of the pair form that writers use; its line ends are CR LF.
inline std::string binary_pair_section(const std::vector<int>& values, int numx, int numy)
{
    std::string data;
    // Starting from 0, the first byte is the first value itself, and each later byte is the
    // difference from the value before. For example, {0, 1, 0, 0, 5, 3} gives 0, 1, -1, 0, 5, -2.
    int previous = 0;
    for (int v : values) {
        // The cast through signed char keeps only the low byte, so each difference must lie in
        // -128..127; -1 is stored as 0xFF.
        data += static_cast<char>(static_cast<signed char>(v - previous));
        previous = v;
    }
    // X-Binary-Size is data.size(), one byte per value here, and Number-of-Elements is
    // values.size(); both are computed from the same vector, so they stay equal for this encoding.
    // Every line ends in CR LF, as the binary section expects.
    return "_array_data.array_id ARRAY1\r\n"
           "_array_data.binary_id 1\r\n"
           "_array_data.data\r\n"
           ";\r\n"
           "--CIF-BINARY-FORMAT-SECTION--\r\n"
           "Content-Type: application/octet-stream;\r\n"
           "     conversions=\"x-CBF_BYTE_OFFSET\"\r\n"
           "Content-Transfer-Encoding: BINARY\r\n"
           "X-Binary-Size: " +
           std::to_string(data.size()) +
           "\r\n"
           "X-Binary-ID: 1\r\n"
           "X-Binary-Element-Type: \"signed 32-bit integer\"\r\n"
           "X-Binary-Element-Byte-Order: LITTLE_ENDIAN\r\n"
           "X-Binary-Number-of-Elements: " +
           std::to_string(values.size()) +
           "\r\n"
           "X-Binary-Size-Fastest-Dimension: " +
           std::to_string(numx) +
           "\r\n"
           "X-Binary-Size-Second-Dimension: " +
           std::to_string(numy) +
           "\r\n"
           "X-Binary-Size-Padding: 4095\r\n"
           "\r\n"
           "\x0c\x1a\x04\xd5" +
           data + "\r\n--CIF-BINARY-FORMAT-SECTION----\r\n;\r\n";
}

// Holds a header as an ordered list of named sections plus a binary tail. set replaces or appends
// a section and set_binary replaces the tail. file() joins them in insertion order with CR LF line
// ends. A test starts from the full header the constructor builds and then changes or empties
// single sections.
class Header {
public:
    // numx and numy reach only array_structure_list and the binary section's dimension lines. Each
    // add call's key names its category, so set can find that category later.
    Header(int numx = 2463, int numy = 2527)
    {
        // The opening section holds the version line, a comment, the data block name, and the DS1
        // and XTAL1 ids that later categories refer to.
        add("head", "###CBF: VERSION 1.5\n"
                    "# Frame 1 of a rotation series, Pilatus 6M on a kappa goniostat\n"
                    "\n"
                    "data_image\n"
                    "\n"
                    "_diffrn.id DS1\n"
                    "_diffrn.crystal_id XTAL1\n");
        add("diffrn_source", "loop_\n"
                             "_diffrn_source.diffrn_id\n"
                             "_diffrn_source.source\n"
                             "_diffrn_source.type\n"
                             "DS1 synchrotron 'ESRF BEAMLINE ID29'\n");
        add("diffrn_radiation", "loop_\n"
                                "_diffrn_radiation.diffrn_id\n"
                                "_diffrn_radiation.wavelength_id\n"
                                "_diffrn_radiation.monochromator\n"
                                "_diffrn_radiation.polarizn_source_ratio\n"
                                "_diffrn_radiation.polarizn_source_norm\n"
                                "_diffrn_radiation.div_x_source\n"
                                "_diffrn_radiation.div_y_source\n"
                                "_diffrn_radiation.div_x_y_source\n"
                                "DS1 WAVELENGTH1 'Si 111' 0.99 0.0 0.08 0.01 0.00\n");
        // Linked to the radiation row through WAVELENGTH1; the wavelength given is 0.97625.
        add("diffrn_radiation_wavelength", "loop_\n"
                                           "_diffrn_radiation_wavelength.id\n"
                                           "_diffrn_radiation_wavelength.wavelength\n"
                                           "_diffrn_radiation_wavelength.wt\n"
                                           "WAVELENGTH1 0.97625 1.0\n");
        // The details text sits between two lines holding only ';', a CIF text field, so it can
        // span lines and contain quotes.
        add("diffrn_detector", "_diffrn_detector.diffrn_id DS1\n"
                               "_diffrn_detector.id P6M\n"
                               "_diffrn_detector.type 'DECTRIS Pilatus 6M'\n"
                               "_diffrn_detector.details\n"
                               ";\n"
                               "Serial number 60-0100; threshold 6330 eV, 'mid' gain\n"
                               ";\n"
                               "_diffrn_detector.number_of_axes 2\n");
        add("diffrn_detector_axis", "loop_\n"
                                    "_diffrn_detector_axis.detector_id\n"
                                    "_diffrn_detector_axis.axis_id\n"
                                    "P6M TWOTHETA\n"
                                    "P6M DX\n");
        add("diffrn_detector_element", "loop_\n"
                                       "_diffrn_detector_element.id\n"
                                       "_diffrn_detector_element.detector_id\n"
                                       "ELEMENT1 P6M\n");
        // Ties the frame to ELEMENT1, array ARRAY1 and binary id 1, the same ids that the array
        // categories and the binary section use.
        add("diffrn_data_frame", "loop_\n"
                                 "_diffrn_data_frame.id\n"
                                 "_diffrn_data_frame.detector_element_id\n"
                                 "_diffrn_data_frame.array_id\n"
                                 "_diffrn_data_frame.binary_id\n"
                                 "FRAME1 ELEMENT1 ARRAY1 1\n");
        add("diffrn_measurement", "loop_\n"
                                  "_diffrn_measurement.diffrn_id\n"
                                  "_diffrn_measurement.id\n"
                                  "_diffrn_measurement.number_of_axes\n"
                                  "_diffrn_measurement.method\n"
                                  "DS1 GONIOMETER 3 rotation\n");
        add("diffrn_measurement_axis", "loop_\n"
                                       "_diffrn_measurement_axis.measurement_id\n"
                                       "_diffrn_measurement_axis.axis_id\n"
                                       "GONIOMETER PHI\n"
                                       "GONIOMETER CHI\n"
                                       "GONIOMETER OMEGA\n");
        add("diffrn_scan", "loop_\n"
                           "_diffrn_scan.id\n"
                           "_diffrn_scan.frame_id_start\n"
                           "_diffrn_scan.frame_id_end\n"
                           "_diffrn_scan.frames\n"
                           "SCAN1 FRAME1 FRAME1 1\n");
        // Only PHI has a non-zero angle range, 0.1 from 112.5. DX is the one axis with a
        // displacement, starting at 264.5.
        add("diffrn_scan_axis", "loop_\n"
                                "_diffrn_scan_axis.scan_id\n"
                                "_diffrn_scan_axis.axis_id\n"
                                "_diffrn_scan_axis.angle_start\n"
                                "_diffrn_scan_axis.angle_range\n"
                                "_diffrn_scan_axis.angle_increment\n"
                                "_diffrn_scan_axis.displacement_start\n"
                                "_diffrn_scan_axis.displacement_range\n"
                                "_diffrn_scan_axis.displacement_increment\n"
                                "SCAN1 PHI 112.5 0.1 0.1 0.0 0.0 0.0\n"
                                "SCAN1 CHI -30.0 0.0 0.0 0.0 0.0 0.0\n"
                                "SCAN1 OMEGA 10.0 0.0 0.0 0.0 0.0 0.0\n"
                                "SCAN1 TWOTHETA 2.5 0.0 0.0 0.0 0.0 0.0\n"
                                "SCAN1 DX 0.0 0.0 0.0 264.5 0.0 0.0\n");
        // Integration time 0.0990 and exposure time 0.1000 for the single frame.
        add("diffrn_scan_frame", "loop_\n"
                                 "_diffrn_scan_frame.frame_id\n"
                                 "_diffrn_scan_frame.frame_number\n"
                                 "_diffrn_scan_frame.integration_time\n"
                                 "_diffrn_scan_frame.exposure_time\n"
                                 "_diffrn_scan_frame.scan_id\n"
                                 "_diffrn_scan_frame.date\n"
                                 "FRAME1 1 0.0990 0.1000 SCAN1 2011-06-14T09:25:10.250+02:00\n");
        add("diffrn_scan_frame_axis", "loop_\n"
                                      "_diffrn_scan_frame_axis.frame_id\n"
                                      "_diffrn_scan_frame_axis.axis_id\n"
                                      "_diffrn_scan_frame_axis.angle\n"
                                      "_diffrn_scan_frame_axis.displacement\n"
                                      "FRAME1 PHI 112.5 0.0\n"
                                      "FRAME1 CHI -30.0 0.0\n"
                                      "FRAME1 OMEGA 10.0 0.0\n"
                                      "FRAME1 TWOTHETA 2.5 0.0\n"
                                      "FRAME1 DX 0.0 264.5\n");
        // depends_on chains the axes: PHI on CHI on OMEGA, and ELEMENT_Y on ELEMENT_X on DX on
        // TWOTHETA; '.' fills the fields a row leaves without a value.
        add("axis", "loop_\n"
                    "_axis.id\n"
                    "_axis.type\n"
                    "_axis.equipment\n"
                    "_axis.depends_on\n"
                    "_axis.vector[1]\n"
                    "_axis.vector[2]\n"
                    "_axis.vector[3]\n"
                    "_axis.offset[1]\n"
                    "_axis.offset[2]\n"
                    "_axis.offset[3]\n"
                    "OMEGA rotation goniometer . 1 0 0 . . .\n"
                    "CHI rotation goniometer OMEGA 0 0 1 . . .\n"
                    "PHI rotation goniometer CHI 1 0 0 . . .\n"
                    "SOURCE general source . 0 0 1 . . .\n"
                    "GRAVITY general gravity . 0 -1 0 . . .\n"
                    "TWOTHETA rotation detector . 1 0 0 . . .\n"
                    "DX translation detector TWOTHETA 0 0 -1 0 0 0\n"
                    "ELEMENT_X translation detector DX 1 0 0 -211.818 219.332 0.0\n"
                    "ELEMENT_Y translation detector ELEMENT_X 0 1 0 0 0 0\n");
        add("array_structure", "loop_\n"
                               "_array_structure.id\n"
                               "_array_structure.encoding_type\n"
                               "_array_structure.compression_type\n"
                               "_array_structure.byte_order\n"
                               "ARRAY1 \"signed 32-bit integer\" byte_offsets little_endian\n");
        // Index 1, with precedence 1, takes numx; index 2 takes numy. The numbers are spliced in
        // as text, so they follow the constructor's arguments.
        add("array_structure_list", "loop_\n"
                                    "_array_structure_list.array_id\n"
                                    "_array_structure_list.index\n"
                                    "_array_structure_list.dimension\n"
                                    "_array_structure_list.precedence\n"
                                    "_array_structure_list.direction\n"
                                    "_array_structure_list.axis_set_id\n"
                                    "ARRAY1 1 " +
                                        std::to_string(numx) +
                                        " 1 increasing ELEMENT_X\n"
                                        "ARRAY1 2 " +
                                        std::to_string(numy) + " 2 increasing ELEMENT_Y\n");
        // On both element axes the displacement, 0.086, is half the 0.172 increment.
        add("array_structure_list_axis", "loop_\n"
                                         "_array_structure_list_axis.axis_set_id\n"
                                         "_array_structure_list_axis.axis_id\n"
                                         "_array_structure_list_axis.displacement\n"
                                         "_array_structure_list_axis.displacement_increment\n"
                                         "ELEMENT_X ELEMENT_X 0.086 0.172\n"
                                         "ELEMENT_Y ELEMENT_Y 0.086 0.172\n");
        // Declares an overload value of 1048500 and -1 as the undefined value.
        add("array_intensities", "loop_\n"
                                 "_array_intensities.array_id\n"
                                 "_array_intensities.binary_id\n"
                                 "_array_intensities.linearity\n"
                                 "_array_intensities.gain\n"
                                 "_array_intensities.gain_esd\n"
                                 "_array_intensities.overload\n"
                                 "_array_intensities.undefined_value\n"
                                 "ARRAY1 1 linear 1.0 . 1048500 -1\n");
        // Only the first pixels: the header is what these tests read.
        set_binary(binary_pair_section({0, 1, 0, 0, 5, 3}, numx, numy));
    }

    // Replaces a section's text (adds it at the end when there is none).
    Header& set(const std::string& key, const std::string& text)
    {
        // Linear search by key: the first section with that key gets the new text in place, so its
        // position in the file is kept.
        for (auto& s : sections_)
            if (s.first == key) {
                s.second = text;
                return *this;
            }
        // An unknown key is appended after every existing section, so in file() it comes just
        // before the binary tail.
        add(key, text);
        return *this;
    }

    // What follows the header text unchanged: the binary section.
    Header& set_binary(const std::string& bytes)
    {
        // Replaces the whole tail; file() adds it after the last section with no separator of its
        // own.
        binary_ = bytes;
        return *this;
    }

    // The file: sections in order with the CR LF line ends of CBF, then the binary section.
    std::string file() const
    {
        // Each '\n' in a section becomes "\r\n", while a '\r' already present is copied as is. A
        // non-empty section then gets one more "\r\n", so "a\n" becomes "a\r\n\r\n". An empty
        // section, as set(key, "") leaves it, adds nothing, which is how a test drops a category.
        std::string out;
        for (const auto& s : sections_) {
            for (char c : s.second) {
                if (c == '\n')
                    out += '\r';
                out += c;
            }
            if (!s.second.empty())
                out += "\r\n";
        }
        // The binary tail is appended untouched, so its bytes and line ends never pass through the
        // '\n' conversion.
        return out + binary_;
    }

private:
    // add never checks for an existing key; only set does. The constructor adds each key once.
    void add(const std::string& key, const std::string& text) { sections_.emplace_back(key, text); }

    // Key and text pairs in file order; a vector rather than a map keeps that order and lets set
    // replace in place.
    std::vector<std::pair<std::string, std::string>> sections_;
    // Bytes placed after all sections, by default the small section built in the constructor.
    std::string binary_;
};

}  // namespace imgcif
