// ImageReader::read_data: decoding the pixel layouts of the format table.
#include <algorithm>
#include <cstring>
#include <iomanip>
#include <iostream>
#include <string>

#include "binary_fields.h"
#include "formats.h"
#include "image_reader.h"
#include "large_buffer.h"
#include "number_text.h"

namespace {

// The pixel layout of a format code, or nullptr when its values are not decoded.
const PixelLayout* layout_of(int32_t format)
{
    const FormatEntry* entry = find_format(format);
    return entry && entry->pixels.sample != PixelSample::none ? &entry->pixels : nullptr;
}

// Makes out hold count values; fill(to, first, k) writes values first .. first + k - 1 at to.
// A vector that still holds a previous frame's values is overwritten in place, so a caller that
// keeps its vector between frames pays neither for fresh memory nor for clearing it. Otherwise
// the values are made in small pieces and appended, which spares the vector a zero fill.
template <typename Fill>
void put_values(std::vector<int32_t>& out, size_t count, Fill fill)
{
    if (out.size() >= count) {
        out.resize(count);
        if (count > 0)
            fill(out.data(), 0, count);
        return;
    }
    out.clear();
    reserve_large(out, count);
    constexpr size_t piece = 4096;
    int32_t values[piece];
    for (size_t first = 0; first < count; first += piece) {
        const size_t k = std::min(piece, count - first);
        fill(values, first, k);
        out.insert(out.end(), values, values + k);
    }
}

// put_values with value i made by make(i).
template <typename Make>
void fill_values(std::vector<int32_t>& out, size_t count, Make make)
{
    put_values(out, count, [&make](int32_t* to, size_t first, size_t k) {
        for (size_t j = 0; j < k; ++j)
            to[j] = make(first + j);
    });
}

// Number of whole samples of `bytes` bytes that data holds from position `from` on.
uint64_t samples_from(const std::vector<char>& data, uint64_t from, int bytes)
{
    return from < data.size() ? (data.size() - from) / static_cast<uint64_t>(bytes) : 0;
}

// The bytes of data from position `from` on; the end of data when from lies beyond it, so that
// no pointer is ever formed outside the vector (a header's skip may exceed the file).
const unsigned char* bytes_from(const std::vector<char>& data, uint64_t from)
{
    return reinterpret_cast<const unsigned char*>(data.data()) + std::min<uint64_t>(from, data.size());
}

uint64_t round_up_16(uint64_t length) { return length % 16 ? length + 16 - length % 16 : length; }

// p + length, stopping at the largest position instead of wrapping round (absurd header sizes).
uint64_t advance(uint64_t p, uint64_t length)
{
    uint64_t q;
    return __builtin_add_overflow(p, length, &q) ? UINT64_MAX : q;
}

void report_short(int64_t expected, size_t read)
{
    std::cout << "ImageReader::read_data - file too short: expected " << expected << " values, read " << read
              << std::endl;
}

void decode_16bit(const std::vector<char>& data, uint64_t skip, int64_t n, bool little_endian, bool raxis,
                  std::vector<int32_t>& out)
{
    const uint64_t count = std::min<uint64_t>(static_cast<uint64_t>(n), samples_from(data, skip, 2));
    const unsigned char* p = bytes_from(data, skip);
    auto sample = [p, little_endian](size_t i) -> int32_t {
        const unsigned char* s = p + 2 * i;
        return static_cast<int32_t>(little_endian ? load_le_u16(s) : load_be_u16(s));
    };
    if (raxis)  // the top bit marks a value stored divided by 32
        fill_values(out, count, [&](size_t i) {
            const int32_t v = sample(i);
            return v > 32767 ? (v & 32767) * 32 : v;
        });
    else
        fill_values(out, count, sample);
}

void decode_32bit(const std::vector<char>& data, uint64_t skip, int64_t n, std::vector<int32_t>& out)
{
    const uint64_t count = std::min<uint64_t>(static_cast<uint64_t>(n), samples_from(data, skip, 4));
    const unsigned char* p = bytes_from(data, skip);
    put_values(out, count, [p](int32_t* to, size_t first, size_t k) {
        std::memcpy(to, p + 4 * first, 4 * k);  // the host is little-endian (binary_fields.h)
    });
}

// --- Bruker frames: main image, then underflow, 16-bit and 32-bit overflow tables ---

// The 72-character value text of the 80-character header record k, as far as data holds it.
std::string bruker_value_text(const std::vector<char>& data, int k)
{
    const uint64_t from = 80u * static_cast<uint64_t>(k) + 8;
    if (from >= data.size())
        return std::string();
    return std::string(data.data() + from, std::min<uint64_t>(72, data.size() - from));
}

// The first `count` blank-separated decimal integers of text; missing ones are 0.
template <typename T>
std::vector<T> bruker_integers(const std::string& text, size_t count)
{
    std::vector<T> values(count, 0);
    const char* p = text.c_str();
    const char* end = p + text.size();
    for (size_t i = 0; i < count; ++i) {
        const char* next = p;
        if (read_number(p, end, values[i], &next) != NumberRead::ok) {
            values[i] = 0;
            break;
        }
        p = next;
    }
    return values;
}

// Prints "#value(kk)=" with the record's value text and what follows it, when verbose.
void bruker_record_line(int32_t iverb, int k, const std::string& text, const std::string& rest)
{
    if (iverb > 0)
        std::cout << "#value(" << std::setw(2) << std::setfill('0') << k << std::setfill(' ') << ")=" << text << rest
                  << std::endl;
}

struct BrukerTable {
    std::vector<int32_t> entries;
    size_t used = 0;
    int64_t missing = 0;

    // The next entry into v, or false (counted as missing) when the entries are used up.
    bool take(int32_t& v)
    {
        if (used == entries.size()) {
            ++missing;
            return false;
        }
        v = entries[used++];
        return true;
    }
};

// Reads up to `count` entries of `bytes` bytes at p, as far as data reaches, and moves p past
// the table padded to 16 bytes.
BrukerTable read_bruker_table(const std::vector<char>& data, uint64_t& p, int64_t count, int bytes)
{
    BrukerTable table;
    const uint64_t n = std::min<uint64_t>(static_cast<uint64_t>(count), samples_from(data, p, bytes));
    table.entries.reserve(n);
    const unsigned char* at = bytes_from(data, p);
    for (uint64_t i = 0; i < n; ++i)
        table.entries.push_back(static_cast<int32_t>(load_le_uint(at + i * bytes, bytes)));
    p = advance(p, round_up_16(static_cast<uint64_t>(count) * static_cast<uint64_t>(bytes)));
    return table;
}

// The numbers of the frame's header records that decoding needs.
struct BrukerRecords {
    int64_t counts = 0;
    int32_t under = 0, over1 = 0, over2 = 0;  // table lengths; under -1: no baseline either
    int32_t minimum = 0, maximum = 0;
    int32_t pixel_bytes = 0, under_bytes = 0;
    int32_t baseline = 0;
};

// Reads the records, each printed with what was read from it when verbose.
BrukerRecords read_bruker_records(const std::vector<char>& data, int32_t iverb)
{
    auto integers32 = [&](int k, size_t count) { return bruker_integers<int32_t>(bruker_value_text(data, k), count); };
    BrukerRecords r;
    const int32_t m_format = integers32(0, 1)[0];
    bruker_record_line(iverb, 0, bruker_value_text(data, 0), " m_format= " + std::to_string(m_format));
    const int32_t m_version = integers32(1, 1)[0];
    bruker_record_line(iverb, 1, bruker_value_text(data, 1), " m_version= " + std::to_string(m_version));
    const int32_t m_hdrblks = integers32(2, 1)[0];
    bruker_record_line(iverb, 2, bruker_value_text(data, 2), " m_hdrblks= " + std::to_string(m_hdrblks));
    r.counts = bruker_integers<int64_t>(bruker_value_text(data, 19), 1)[0];
    bruker_record_line(iverb, 19, bruker_value_text(data, 19), " m_counts= " + std::to_string(r.counts));
    const std::vector<int32_t> tables = integers32(20, 3);
    r.under = tables[0], r.over1 = tables[1], r.over2 = tables[2];
    bruker_record_line(iverb, 20, bruker_value_text(data, 20),
                       " m_under,m_over1,m_over2= " + std::to_string(r.under) + " " + std::to_string(r.over1) + " " +
                           std::to_string(r.over2));
    r.minimum = integers32(21, 1)[0];
    bruker_record_line(iverb, 21, bruker_value_text(data, 21), " m_minimum= " + std::to_string(r.minimum));
    r.maximum = integers32(22, 1)[0];
    bruker_record_line(iverb, 22, bruker_value_text(data, 22), " m_maximum " + std::to_string(r.maximum));
    const std::vector<int32_t> pixel_bytes = integers32(39, 2);
    r.pixel_bytes = pixel_bytes[0], r.under_bytes = pixel_bytes[1];
    bruker_record_line(iverb, 39, bruker_value_text(data, 39),
                       " m_pixelb1,m_pixelb2= " + std::to_string(r.pixel_bytes) + " " + std::to_string(r.under_bytes));
    r.baseline = integers32(79, 3)[2];
    bruker_record_line(iverb, 79, bruker_value_text(data, 79), " baseline= " + std::to_string(r.baseline));
    return r;
}

// Samples wider than 32 bits cannot be stored, and a size of 0 has no meaning.
bool bruker_sample_sizes_ok(const BrukerRecords& r)
{
    const bool under_bytes_ok = r.under <= 0 || (r.under_bytes >= 1 && r.under_bytes <= 4);
    return r.pixel_bytes >= 1 && r.pixel_bytes <= 4 && under_bytes_ok;
}

struct BrukerTables {
    BrukerTable under, over1, over2;
};

// Reads the tables that follow the main image from position p on, as the records announce them.
BrukerTables read_bruker_tables(const std::vector<char>& data, uint64_t p, const BrukerRecords& r, int32_t iverb)
{
    BrukerTables t;
    if (r.under > 0) {
        if (iverb > 0)
            std::cout << "skip,size(under)= " << p << " " << int64_t{r.under} * r.under_bytes << std::endl;
        t.under = read_bruker_table(data, p, r.under, r.under_bytes);
    }
    if (r.over1 > 0) {
        if (iverb > 0)
            std::cout << "skip,size(over1)= " << p << " " << int64_t{r.over1} * 2 << std::endl;
        t.over1 = read_bruker_table(data, p, r.over1, 2);
    }
    if (r.over2 > 0) {
        if (iverb > 0)
            std::cout << "skip,size(over2)= " << p << " " << int64_t{r.over2} * 4 << std::endl;
        const uint64_t at = p;
        t.over2 = read_bruker_table(data, p, r.over2, 4);
        if (iverb > 1)
            for (size_t i = 0; i < t.over2.entries.size(); ++i)
                std::cout << "#over2:byte,n_over2= " << at + 4 * i << " " << i + 1 << std::endl;
    }
    return t;
}

// What the final values add up to, for the comparison with the records.
struct BrukerSums {
    int64_t sum = 0, counted = 0;
    int32_t minimum = 65536, maximum = -65536;
};

// Replaces the marked values by their table entries, or adds the baseline, in place.
BrukerSums apply_bruker_tables(std::vector<int32_t>& out, const BrukerRecords& r, BrukerTables& t)
{
    BrukerSums sums;
    for (int32_t& value : out) {
        int32_t v = value;
        if (r.pixel_bytes == 1 && v == 255)
            t.over1.take(v);
        if (v == 65535)
            t.over2.take(v);
        if (r.under == -1) {
            // no baseline, no underflow table
        } else if (r.under > 0 && v == 0) {
            t.under.take(v);
        } else if (r.baseline > 0) {
            v = static_cast<int32_t>(std::clamp<int64_t>(int64_t{v} + r.baseline, INT32_MIN, INT32_MAX));
        }
        value = v;
        if (v != -1) {
            sums.sum += v;
            ++sums.counted;
            sums.minimum = std::min(sums.minimum, v);
            sums.maximum = std::max(sums.maximum, v);
        }
    }
    return sums;
}

void print_bruker_check(const BrukerRecords& r, const BrukerTables& t, const BrukerSums& s)
{
    std::cout << "info: expected, observed, difference or additional" << std::endl;
    std::cout << "info: m_under,  n_under,  d_under  = " << r.under << " " << t.under.used << " " << t.under.missing
              << std::endl;
    std::cout << "info: m_over1,  n_over1,  d_over1  = " << r.over1 << " " << t.over1.used << " " << t.over1.missing
              << std::endl;
    std::cout << "info: m_over2,  n_over2,  d_over2  = " << r.over2 << " " << t.over2.used << " " << t.over2.missing
              << std::endl;
    std::cout << "info: m_counts, n_counts, d_counts = " << r.counts << " " << s.sum << " " << s.sum - r.counts << " "
              << s.counted << std::endl;
    std::cout << "info: m_minimum, n_minimum         = " << r.minimum << " " << s.minimum << std::endl;
    std::cout << "info: m_maximum, n_maximum         = " << r.maximum << " " << s.maximum << std::endl;
}

void print_final_image(const std::vector<int32_t>& out, int64_t width)
{
    std::cout << "Final-image(top): row, col, data[row,col]\n";
    for (size_t i = 0; i < out.size(); ++i)
        std::cout << static_cast<int64_t>(i) / width + 1 << " " << static_cast<int64_t>(i) % width + 1 << " " << out[i]
                  << "\n";
    std::cout << "Final-image(bot)" << std::endl;
}

void decode_bruker(const std::vector<char>& data, uint64_t skip, int64_t n, const ImageHeader& header, int32_t iverb,
                   std::vector<int32_t>& out)
{
    const BrukerRecords r = read_bruker_records(data, iverb);
    if (!bruker_sample_sizes_ok(r)) {
        std::cout << "ImageReader::read_data - BRUKER bytes per pixel not supported: m_pixelb1,m_pixelb2= "
                  << r.pixel_bytes << " " << r.under_bytes << std::endl;
        out.clear();
        return;
    }

    // Main image.
    const int32_t bytes = r.pixel_bytes;
    const uint64_t count = std::min<uint64_t>(static_cast<uint64_t>(n), samples_from(data, skip, bytes));
    const unsigned char* image = bytes_from(data, skip);
    fill_values(out, count, [&](size_t i) { return static_cast<int32_t>(load_le_uint(image + i * bytes, bytes)); });
    const uint64_t image_bytes = static_cast<uint64_t>(n) * static_cast<uint64_t>(bytes);
    const uint64_t p = advance(skip, round_up_16(image_bytes));
    if (iverb > 1) {
        if (!out.empty())
            std::cout << "last q = " << out.back() << std::endl;
        std::cout << "skip   = " << p << std::endl;
        std::cout << "size   = " << n << std::endl;
        std::cout << "byte   = " << skip + count * bytes << std::endl;
        std::cout << "count  = " << count << std::endl;
    }

    BrukerTables tables = read_bruker_tables(data, p, r, iverb);
    if (iverb > 0)
        std::cout << "size(x*y)= " << n << std::endl;
    const BrukerSums sums = apply_bruker_tables(out, r, tables);
    if (iverb > 0)
        print_bruker_check(r, tables, sums);
    if (iverb > 2)
        print_final_image(out, header.numx);
}

// --- CBF: byte-offset compressed values after the binary-section marker ---

// Where the binary-section marker starts in data, or the end of data when it holds none. The
// marker has an eighth byte that is not compared; the values start after it.
const char* find_cbf_marker(const std::vector<char>& data)
{
    static const char marker[] = {0x0D, 0x0A, 0x0D, 0x0A, 0x0C, 0x1A, 0x04};
    const char* begin = data.data();
    const char* end = begin + data.size();
    const char* match = std::search(begin, end, marker, marker + sizeof marker);
    return end - match < 8 ? end : match;
}

void decode_cbf(const std::vector<char>& data, int64_t n, std::vector<int32_t>& out)
{
    const char* end = data.data() + data.size();
    const char* match = find_cbf_marker(data);
    if (match == end) {
        std::cout << "ImageReader::read_data - magic not found" << std::endl;
        out.clear();
        return;
    }
    std::cout << "ImageReader::read_data - found data.begin" << std::endl;
    std::cout << "ImageReader::read_data - " << end - match << std::endl;
    // Over the previous frame's values when there are enough of them, otherwise appended.
    if (out.size() >= byte_offset_room(match + 8, end, n)) {
        out.resize(decompress_byte_offset_into(out.data(), match + 8, end, n));
    } else {
        out.clear();
        decompress_byte_offset(out, match + 8, end, n);
    }
    std::cout << "ImageReader::read_data - data decompressed" << std::endl;
    std::cout << "  size = " << out.size() << std::endl;
    if (out.empty())
        std::cout << "  image_data[0] = none" << std::endl;
    else
        std::cout << "  image_data[0] = " << out[0] << std::endl;
}

// How many of n values data gives for the layout, counted up to `limit` without decoding them.
uint64_t values_given(const std::vector<char>& data, const PixelLayout& layout, uint64_t skip, uint64_t n,
                      uint64_t limit)
{
    uint64_t given = 0;
    switch (layout.sample) {
    case PixelSample::u16:
        given = samples_from(data, skip, 2);
        break;
    case PixelSample::s32:
        given = samples_from(data, skip, 4);
        break;
    case PixelSample::bruker: {
        const int32_t bytes = bruker_integers<int32_t>(bruker_value_text(data, 39), 1)[0];
        given = bytes >= 1 && bytes <= 4 ? samples_from(data, skip, bytes) : 0;
        break;
    }
    case PixelSample::cbf: {
        const char* end = data.data() + data.size();
        const char* match = find_cbf_marker(data);
        given = match == end ? 0 : byte_offset_count(match + 8, end, static_cast<size_t>(std::min(n, limit)));
        break;
    }
    case PixelSample::none:
        break;
    }
    return std::min({given, n, limit});
}

}  // namespace

void ImageReader::read_data(std::vector<int32_t>& out, int32_t verbosity)
{
    iverb = verbosity;
    read_data(out);
}

void ImageReader::read_data(std::vector<int32_t>& out)
{
    // Each layout sizes out itself, reusing the elements the caller's vector already has.
    std::cout << "ImageReader::read_data()" << std::endl;
    if (iverb > 0)
        std::cout << "iverb = " << iverb << std::endl;
    const PixelLayout* layout = layout_of(header.format);
    if (!layout) {
        std::cout << "ImageReader::read_data - not implemented for format = " << header.format << std::endl;
        out.clear();
        return;
    }
    std::cout << "ImageReader::read_data:" << layout->label << " - NX, NY = " << header.numx << " " << header.numy
              << std::endl;

    int32_t skip = layout->default_skip;
    if (layout->sample != PixelSample::cbf && header.skip > 0) {
        if (header.skip != layout->default_skip)
            std::cout << "skip updated from header to " << header.skip << std::endl;
        skip = header.skip;
    }
    const int64_t n = header.numx > 0 && header.numy > 0 ? int64_t{header.numx} * header.numy : 0;
    // Only a header that claims more than the bound costs the count.
    too_many_pixels = n > max_pixels && values_given(data, *layout, static_cast<uint64_t>(skip), static_cast<uint64_t>(n),
                                                     static_cast<uint64_t>(max_pixels) + 1) >
                                            static_cast<uint64_t>(max_pixels);
    if (too_many_pixels) {
        std::cout << "ImageReader::read_data - file gives more than " << max_pixels << " pixels, not decoded"
                  << std::endl;
        std::vector<int32_t>().swap(out);
        return;
    }

    switch (layout->sample) {
    case PixelSample::u16: {
        const bool little_endian = header.dbor == 1234;
        if (header.format == FORMAT_MARCCD && little_endian)
            std::cout << " this is little_endian ! size of skip " << skip << " and data.end " << data.size()
                      << std::endl;
        decode_16bit(data, static_cast<uint64_t>(skip), n, little_endian, header.format == FORMAT_RAXIS, out);
        break;
    }
    case PixelSample::s32:
        decode_32bit(data, static_cast<uint64_t>(skip), n, out);
        break;
    case PixelSample::bruker:
        decode_bruker(data, static_cast<uint64_t>(skip), n, header, iverb, out);
        break;
    case PixelSample::cbf:
        decode_cbf(data, n, out);
        break;
    case PixelSample::none:  // layout_of gives no layout for these
        break;
    }
    if (static_cast<uint64_t>(n) > out.size())
        report_short(n, out.size());
}
