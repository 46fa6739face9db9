// Header reader for CBF files with a full imgCIF description: the values come from the tables
// of the data block "image". A missing block, table or required column ends the program.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "cif_reader.h"
#include "header_buffer.h"
#include "header_readers.h"
#include "header_text.h"
#include "number_text.h"

namespace {

using Column = std::vector<std::string>;

// The binary section starts after this item; parsing stops before it.
constexpr std::string_view BINARY_START = "_array_data.array_id ";

const char* const REQUIRED_TABLES[] = {
    "diffrn_scan_frame",
    "diffrn_radiation_wavelength",
    "diffrn_scan_axis",
    "diffrn_measurement_axis",
    "array_structure_list",
    "array_structure_list_axis",
    "array_intensities",
    "axis",
};

[[noreturn]] void fail()
{
    std::fflush(stdout);
    header_fatal(1);
}

[[noreturn]] void missing_column(const char* column, const char* table)
{
    std::printf("\n\nError - unable to find column \"%s\" in table \"%s\" of block \"image\"\n",
        column, table);
    fail();
}

[[noreturn]] void missing_columns(const char* columns, const char* table)
{
    std::printf("\n\nError - unable to find columns \"%s\" in table \"%s\" of block \"image\"\n",
        columns, table);
    fail();
}

const CifTable& table_of(const CifBlock& block, const char* name)
{
    return *find_table(block, name);  // all present: checked before any value is read
}

// Value `row` of a column, or nullptr when the column is absent or has fewer rows.
const std::string* value(const Column* column, size_t row)
{
    return column && row < column->size() ? &(*column)[row] : nullptr;
}

// A number as imgCIF values are read: a text that does not begin with a number counts as 0,
// and so does one beyond the range of a double.
double number(const std::string& text)
{
    double v = 0.0;
    return read_number(text.c_str(), v) == NumberRead::ok ? v : 0.0;
}

// An integer the same way; one beyond 32 bits leaves the field as it was.
void read_integer(const std::string& text, int32_t& field)
{
    int32_t v = 0;
    switch (read_number(text.c_str(), v)) {
    case NumberRead::ok:
        field = v;
        break;
    case NumberRead::none:
        field = 0;
        break;
    case NumberRead::out_of_range:
        break;
    }
}

// The two rows ELEMENT_X, ELEMENT_Y in either order: the row index of x and of y, or false.
bool element_rows(const Column& axis_set_id, size_t& x_row, size_t& y_row)
{
    if (axis_set_id.size() < 2)
        return false;
    if (axis_set_id[0] == "ELEMENT_X" && axis_set_id[1] == "ELEMENT_Y") {
        x_row = 0;
        y_row = 1;
        return true;
    }
    if (axis_set_id[0] == "ELEMENT_Y" && axis_set_id[1] == "ELEMENT_X") {
        x_row = 1;
        y_row = 0;
        return true;
    }
    return false;
}

void read_date(const CifTable& table, ImageHeader& h)
{
    const std::string* date = value(find_column(table, "date"), 0);
    int64_t epoch = 0;
    if (date && parse_time(epoch, date->c_str(), "%Y-%m-%dT%H:%M:%S")) {
        h.epoch = epoch;
        h.date = format_time(h.epoch, "%d %b %Y %H:%M:%S");
    }
}

void read_pixel_size(const CifTable& table, ImageHeader& h)
{
    const Column* ids = find_column(table, "axis_set_id");
    const Column* increments = find_column(table, "displacement_increment");
    if (!ids || !increments)
        missing_columns("axis_set_id, displacement_increment", "array_structure_list_axis");
    size_t x = 0, y = 0;
    if (element_rows(*ids, x, y) && increments->size() >= 2) {
        h.pixx = static_cast<float>(number((*increments)[x]));
        h.pixy = static_cast<float>(number((*increments)[y]));
    }
}

void read_image_size(const CifTable& table, ImageHeader& h)
{
    const Column* ids = find_column(table, "axis_set_id");
    const Column* dimensions = find_column(table, "dimension");
    if (!ids || !dimensions)
        missing_columns("axis_set_id, dimension", "array_structure_list");
    size_t x = 0, y = 0;
    if (element_rows(*ids, x, y) && dimensions->size() >= 2) {
        read_integer((*dimensions)[x], h.numx);
        read_integer((*dimensions)[y], h.numy);
    }
}

// The offset of the ELEMENT_X axis gives the beam centre. When that axis has no component along
// the first laboratory axis, the detector is turned by 90 degrees and the offsets swap roles.
// A negative offset counts from the far edge of the image.
void read_beam_centre(const CifTable& table, ImageHeader& h)
{
    const char* const names[] = {
        "id", "type", "vector[1]", "vector[2]", "vector[3]", "offset[1]", "offset[2]", "offset[3]"};
    for (const char* name : names)
        if (!has_column(table, name))
            return;
    const Column& ids = *find_column(table, "id");
    const Column& vector1 = *find_column(table, "vector[1]");
    const Column& offset1 = *find_column(table, "offset[1]");
    const Column& offset2 = *find_column(table, "offset[2]");
    const size_t rows = std::min({ids.size(), vector1.size(), offset1.size(), offset2.size()});
    for (size_t row = 0; row < rows; ++row) {
        if (ids[row] != "ELEMENT_X")
            continue;
        const double o1 = number(offset1[row]);
        const double o2 = number(offset2[row]);
        if (number(vector1[row]) != 0.0) {
            h.beax = static_cast<float>(o1 / h.pixx);
            h.beay = static_cast<float>(o2 / h.pixy);
        } else {
            h.beay = static_cast<float>(o1 / h.pixx);
            h.beax = static_cast<float>(o2 / h.pixy);
        }
        if (h.beax < 0)
            h.beax += h.numx;
        if (h.beay < 0)
            h.beay += h.numy;
    }
}

void read_scan_axes(const CifTable& table, ImageHeader& h)
{
    const char* const names[] = {"axis_id", "displacement_start", "displacement_increment",
        "displacement_range", "angle_start", "angle_increment", "angle_range"};
    for (const char* name : names)
        if (!has_column(table, name)) {
            std::printf(
                "\n\nError - unable to find all columns in table \"%s\" of block \"image\"\n",
                "diffrn_scan_axis");
            fail();
        }
    const Column& ids = *find_column(table, "axis_id");
    const Column& displacement_start = *find_column(table, "displacement_start");
    const Column& angle_start = *find_column(table, "angle_start");
    const Column& angle_increment = *find_column(table, "angle_increment");
    const size_t rows = std::min(
        {ids.size(), displacement_start.size(), angle_start.size(), angle_increment.size()});
    for (size_t row = 0; row < rows; ++row) {
        const std::string& id = ids[row];
        const double start = number(angle_start[row]);
        const float end = static_cast<float>(start + number(angle_increment[row]));
        if (id == "DX") {
            h.dist = static_cast<float>(number(displacement_start[row]));
        } else if (id == "TWOTHETA") {
            h.twot = static_cast<float>(start);
        } else if (id == "OMEGA") {
            h.omes = static_cast<float>(start);
            h.omee = end;
        } else if (id == "PHI") {
            h.phis = static_cast<float>(start);
            h.phie = end;
        } else if (id == "CHI") {
            h.chis = static_cast<float>(start);
            h.chie = end;
        }
    }
}

// The CIF text of the header: up to the first NUL byte within the buffer, and before the
// binary section when its start is found.
std::string_view header_text(const unsigned char* buffer)
{
    const char* text = reinterpret_cast<const char*>(buffer);
    const void* nul = std::memchr(text, 0, HEADER_BUFFER_SIZE);
    std::string_view cif(text, nul ? static_cast<const char*>(nul) - text : HEADER_BUFFER_SIZE);
    size_t cut = cif.find(BINARY_START);
    if (cut != std::string_view::npos)
        cif = cif.substr(0, cut);
    return cif;
}

}  // namespace

int32_t is_imgcif_cbf(const unsigned char* buffer)
{
    HeaderLines lines(buffer, buffer + HEADER_BUFFER_SIZE);
    const char* line = lines.next();
    if (!line || !line_contains(line, "CBF"))
        return 0;
    while ((line = lines.next()) != nullptr)
        if (line_contains(line, "_diffrn.id"))
            return 1;
    return 0;
}

int get_header_imgcif(const unsigned char* buffer, ImageHeader& h)
{
    CifFile cif;
    const std::string diagnostics = parse_cif(header_text(buffer), cif);
    if (!diagnostics.empty()) {
        std::fputs("Diagnostics: \n", stdout);
        std::fwrite(diagnostics.data(), 1, diagnostics.size(), stdout);
        std::fputs("\n\n", stdout);
    }

    const CifBlock* block = find_block(cif, "image");
    if (!block) {
        std::printf("\n\nError - unable to find block \"image\"\n");
        fail();
    }
    for (const char* name : REQUIRED_TABLES)
        if (!has_table(*block, name)) {
            std::printf("\n\nError - unable to find table \"%s\" in block \"image\"\n", name);
            fail();
        }

    read_date(table_of(*block, "diffrn_scan_frame"), h);

    const CifTable& wavelengths = table_of(*block, "diffrn_radiation_wavelength");
    if (!has_column(wavelengths, "wavelength"))
        missing_column("wavelength", "diffrn_radiation_wavelength");
    if (const std::string* wave = value(find_column(wavelengths, "wavelength"), 0))
        h.wave = static_cast<float>(number(*wave));

    if (!has_column(table_of(*block, "diffrn_measurement_axis"), "axis_id"))
        missing_column("axis_id", "diffrn_measurement_axis");

    read_pixel_size(table_of(*block, "array_structure_list_axis"), h);
    read_image_size(table_of(*block, "array_structure_list"), h);

    const CifTable& intensities = table_of(*block, "array_intensities");
    if (!has_column(intensities, "overload"))
        missing_column("overload", "array_intensities");
    if (const std::string* overload = value(find_column(intensities, "overload"), 0))
        read_integer(*overload, h.ovld);

    read_beam_centre(table_of(*block, "axis"), h);
    read_scan_axes(table_of(*block, "diffrn_scan_axis"), h);
    return 1;
}
