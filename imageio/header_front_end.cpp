/*
 * Reads a file's first content bytes into a header buffer, runs the table's probes and calls the
 * chosen format's header reader, which replace_header_reader can swap at run time. get_header adds
 * the end mark, records the data size for print_buffer_stats, turns a HeaderExit or a failed read
 * into a process exit, and then applies per-file overrides from environment variables.
 * get_header_from_buffer takes the same path on a caller's buffer but returns 0 instead of ending
 * the process.
 */
#include "header_front_end.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "compressed_file.h"
#include "header_buffer.h"
#include "header_text.h"
#include "number_text.h"

namespace {

// Set only by get_header, so header_data_size and print_buffer_stats describe its most recent
// call, not get_header_from_buffer.
int32_t last_header_data_size = 0;

// Indexed by format code 0 to FORMAT_COUNT; a null slot means the table's reader is used.
HeaderReader reader_replacements[FORMAT_COUNT + 1] = {};

HeaderReader reader_for(const FormatEntry& entry)
{
    const HeaderReader replacement = reader_replacements[entry.code];
    return replacement ? replacement : entry.reader;
}

// Runs the probes and the reader: what get_header and get_header_from_buffer share.
// Returns the reader's result, 0 when no probe accepts the buffer.
int32_t identify_and_read(const unsigned char* buffer, ImageHeader& h)
{
    clear_header(h);
    const FormatEntry* format = find_format(get_format(buffer));
    if (!format) {
        std::printf("ERROR: cannot determine file format\n");
        return 0;
    }
    h.format = format->code;
    std::printf(" >>> Image format detected as %s\n", format->name);
    std::fflush(stdout);
    return reader_for(*format)(buffer, h);
}

const char* base_name(const char* path)
{
    const char* slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

void apply_overrides_for(const char* path, ImageHeader& h)
{
    // The matching name's position among the listed base names, counted from 1, picks the numbered
    // set of override variables; with "a.img b.img", the file /data/b.img uses set 2.
    const char* files = std::getenv("zorbel_header_files");
    if (!files)
        return;
    const std::string name = base_name(path);
    const std::vector<std::string> entries = split_words(files);
    // An empty word ends the search.
    for (size_t i = 0; i < entries.size() && !entries[i].empty(); ++i) {
        if (entries[i] == name) {
            apply_header_overrides(h, static_cast<int32_t>(i + 1));
            return;
        }
    }
}

enum class OverrideKind { real, integer, epoch, text };

// Exactly one member pointer is set, the one its kind names; the epoch kind has none and is stored
// directly.
struct OverrideField {
    const char* suffix;
    OverrideKind kind;
    float ImageHeader::*real;
    int32_t ImageHeader::*integer;
    std::string ImageHeader::*text;
};

constexpr OverrideField real_field(const char* suffix, float ImageHeader::*field)
{
    return {suffix, OverrideKind::real, field, nullptr, nullptr};
}

constexpr OverrideField integer_field(const char* suffix, int32_t ImageHeader::*field)
{
    return {suffix, OverrideKind::integer, nullptr, field, nullptr};
}

constexpr OverrideField text_field(const char* suffix, std::string ImageHeader::*field)
{
    return {suffix, OverrideKind::text, nullptr, nullptr, field};
}

// In the order the overrides are applied.
const OverrideField OVERRIDE_FIELDS[] = {
    real_field("dist", &ImageHeader::dist),
    real_field("wave", &ImageHeader::wave),
    real_field("osca", &ImageHeader::osca),
    real_field("phis", &ImageHeader::phis),
    real_field("phie", &ImageHeader::phie),
    real_field("omes", &ImageHeader::omes),
    real_field("omee", &ImageHeader::omee),
    real_field("chis", &ImageHeader::chis),
    real_field("chie", &ImageHeader::chie),
    real_field("kaps", &ImageHeader::kaps),
    real_field("kape", &ImageHeader::kape),
    real_field("twot", &ImageHeader::twot),
    real_field("pixx", &ImageHeader::pixx),
    real_field("pixy", &ImageHeader::pixy),
    integer_field("numx", &ImageHeader::numx),
    integer_field("numy", &ImageHeader::numy),
    real_field("beax", &ImageHeader::beax),
    real_field("beay", &ImageHeader::beay),
    integer_field("ovld", &ImageHeader::ovld),
    {"epoch", OverrideKind::epoch, nullptr, nullptr, nullptr},
    real_field("etime", &ImageHeader::etime),
    real_field("flux", &ImageHeader::flux),
    real_field("thick", &ImageHeader::thick),
    real_field("fpol", &ImageHeader::fpol),
    integer_field("msec", &ImageHeader::msec),
    integer_field("skip", &ImageHeader::skip),
    integer_field("dbor", &ImageHeader::dbor),
    text_field("detn", &ImageHeader::detn),
    text_field("date", &ImageHeader::date),
};

// Stores one override value; false when it does not convert (the field is then unchanged).
NumberRead store_override(const OverrideField& field, const char* value, ImageHeader& h)
{
    switch (field.kind) {
    case OverrideKind::real:
        return read_number(value, h.*field.real);
    case OverrideKind::integer:
        return read_number(value, h.*field.integer);
    // Read as a 32-bit integer and widened into h.epoch; a value that does not convert leaves
    // h.epoch unchanged.
    case OverrideKind::epoch: {
        int32_t epoch = 0;
        const NumberRead result = read_number(value, epoch);
        if (result == NumberRead::ok)
            h.epoch = epoch;
        return result;
    }
    case OverrideKind::text:
        h.*field.text = value;
        return NumberRead::ok;
    }
    return NumberRead::none;
}

}  // namespace

// Flushes both C++ and C output streams so that every message printed before the fatal error
// appears.
[[noreturn]] void end_for_header(int status)
{
    std::cout.flush();
    std::fflush(stdout);
    std::cerr.flush();
    std::fflush(stderr);
    std::exit(status);
}

// Returns the reader in effect before the call: the earlier replacement, else the table's. Codes
// outside 0 to FORMAT_COUNT return nullptr and change nothing; passing nullptr restores the
// table's reader.
HeaderReader replace_header_reader(int32_t code, HeaderReader reader)
{
    if (code < 0 || code > FORMAT_COUNT)
        return nullptr;
    const FormatEntry* entry = find_format(code);
    HeaderReader before = reader_replacements[code];
    if (!before && entry)
        before = entry->reader;
    reader_replacements[code] = reader;
    return before;
}

int32_t read_header_bytes(const char* path, unsigned char* buffer)
{
    return read_content_start(path, buffer, HEADER_BUFFER_SIZE);
}

// Returns 0 when no probe accepts.
int32_t get_format(const unsigned char* buffer)
{
    for (const FormatEntry& entry : FORMAT_TABLE)
        if (entry.probe(buffer) != 0)
            return entry.code;
    return 0;
}

int32_t header_data_size() { return last_header_data_size; }

ImageHeader get_header(const std::string& path)
{
    ImageHeader h;
    // On the heap and exactly sized, so that a read beyond it is caught by the sanitizers.
    std::vector<unsigned char> buffer(HEADER_BUFFER_SIZE, 0);
    const int32_t n = read_header_bytes(path.c_str(), buffer.data());
    // An empty or unreadable file returns a default ImageHeader without a message or exit.
    if (n <= 0)
        return h;
    place_end_mark(buffer.data(), n);
    // One less than read because the end mark overwrote the last byte: a 512-byte file gives 511,
    // any file of 8192 bytes or more gives 8191.
    last_header_data_size = n - 1;

    int32_t result = 0;
    try {
        result = identify_and_read(buffer.data(), h);
    } catch (const HeaderExit& fatal) {
        end_for_header(fatal.status);
    }
    // Reached both when no probe accepts and when the reader returns 0; either ends the process
    // with status 1.
    if (result == 0) {
        std::printf("\n\nError reading file header\n");
        end_for_header(1);
    }
    // Applied after the reader, so an override wins over the header's value.
    apply_overrides_for(path.c_str(), h);
    return h;
}

int32_t get_header_from_buffer(const unsigned char* buffer, ImageHeader& h)
{
    try {
        return identify_and_read(buffer, h);
    } catch (const HeaderExit&) {
        std::fflush(stdout);
        return 0;
    }
}

// Each variable is named zorbel_header_<k>_<suffix>, so k 2 and dist gives zorbel_header_2_dist. A
// value that does not convert prints a warning and leaves its field; text values are always taken.
void apply_header_overrides(ImageHeader& h, int32_t k)
{
    for (const OverrideField& field : OVERRIDE_FIELDS) {
        const std::string name = "zorbel_header_" + std::to_string(k) + "_" + field.suffix;
        const char* value = std::getenv(name.c_str());
        if (!value)
            continue;
        switch (store_override(field, value, h)) {
        case NumberRead::ok:
            break;
        case NumberRead::none:
            std::printf("Warning: ignoring %s=%s (not a number)\n", name.c_str(), value);
            break;
        case NumberRead::out_of_range:
            std::printf("Warning: ignoring %s=%s (out of range)\n", name.c_str(), value);
            break;
        }
    }
    std::fflush(stdout);
}

void print_buffer_stats(const unsigned char* buffer)
{
    // Uses the size recorded by the last get_header, so its counts fit only that call's buffer.
    const int32_t size = last_header_data_size;
    int32_t cr = 0, lf = 0, crlf = 0;
    for (int32_t i = 0; i < size; ++i) {
        if (buffer[i] == '\r') {
            ++cr;
            // A CR followed by an LF counts in cr, in crlf and, on the next step, in lf: "\r\n"
            // gives 1, 1, 1.
            if (i + 1 < size && buffer[i + 1] == '\n')
                ++crlf;
        } else if (buffer[i] == '\n') {
            ++lf;
        }
    }
    std::printf("HejVerden:BUFSTATS\n");
    std::printf(" size=%d\n", size);
    std::printf(" cr  =%d\n", cr);
    std::printf(" lf  =%d\n", lf);
    std::printf(" crlf=%d\n", crlf);
    // eol is always printed as 0.
    std::printf(" eol =%d\n", 0);
    // Ten bytes are printed whatever the size, including an end mark or zeros after a short read.
    for (int i = 0; i < 10; ++i)
        std::printf("stats:c=%i\n", static_cast<int>(buffer[i]));
    std::fflush(stdout);
}
