/*
 * Recognises detector image formats from a fixed-size header buffer. Text probes either walk the
 * header line by line through HeaderLines or search the buffer's text up to its first zero byte.
 * Binary probes compare byte-order words and magic strings at fixed offsets. Each probe reads only
 * the buffer, but the Rigaku probes also warn on standard error when a description key is present
 * without a known model name. swap_bytes writes every result into one file-scope array, so a
 * caller must read each result before the next call.
 */
#include "probes.h"

#include <cstdio>
#include <cstring>
#include <string_view>

#include "binary_fields.h"
#include "header_buffer.h"
#include "header_text.h"

namespace {

// The end handed to HeaderLines, so that walking the lines never goes past the HEADER_BUFFER_SIZE
// bytes of the buffer.
const unsigned char* buffer_end(const unsigned char* buffer) { return buffer + HEADER_BUFFER_SIZE; }

bool contains(const char* line, const char* word) { return std::strstr(line, word) != nullptr; }

bool begins_with(const char* line, const char* word)
{
    return std::strncmp(line, word, std::strlen(word)) == 0;
}

// The buffer's first bytes as a NUL-terminated text, at most limit bytes of it.
std::string_view buffer_text(const unsigned char* buffer, size_t limit)
{
    const char* text = reinterpret_cast<const char*>(buffer);
    // memchr stops at limit, so a buffer with no zero byte among its first limit bytes gives a
    // view of exactly limit bytes and is never read beyond them.
    const void* nul = std::memchr(text, '\0', limit);
    return std::string_view(text, nul ? static_cast<const char*>(nul) - text : limit);
}

bool text_contains(std::string_view text, const char* word)
{
    return text.find(word) != std::string_view::npos;
}

// The Rigaku probes search the text up to its first zero byte, never the last buffer byte.
std::string_view rigaku_text(const unsigned char* buffer)
{
    return buffer_text(buffer, HEADER_BUFFER_SIZE - 1);
}

// Shared by every swap_bytes call: the pointer it returns always stays the same, but what it
// points to changes with the next call.
unsigned char swap_result[16];

}  // namespace

int32_t is_xds_pilatus(const unsigned char* buffer)
{
    HeaderLines lines(buffer, buffer_end(buffer));
    const char* first = lines.next();
    return first && contains(first, "CBF") && contains(first, "XDS");
}

int32_t is_pilatus(const unsigned char* buffer)
{
    HeaderLines lines(buffer, buffer_end(buffer));
    const char* line = lines.next();
    if (!line || !contains(line, "CBF"))
        return 0;
    // These first-line markers decide at once; otherwise the remaining lines are scanned for a
    // detector name.
    if (contains(line, "PILATUS detector") || contains(line, "XDS") ||
        contains(line, "Pixel Array detectors"))
        return 1;
    while ((line = lines.next()) != nullptr) {
        if (contains(line, "PILATUS") || contains(line, "Eiger") || contains(line, "EIGER"))
            return 1;
        // Reaching the data section means the header ended without a detector name, so the scan
        // stops before the binary data.
        if (contains(line, "_array_data.data"))
            return 0;
    }
    return 0;
}

int32_t is_rigaku(const unsigned char* buffer)
{
    const std::string_view text = rigaku_text(buffer);
    if (!text_contains(text, "CCD_DETECTOR_DESCRIPTION=") &&
        !text_contains(text, "RX_DETECTOR_DESCRIPTION=") &&
        !text_contains(text, "APS1_DETECTOR_DESCRIPTION=") &&
        !text_contains(text, "RDI1_DETECTOR_DESCRIPTION="))
        return 0;
    bool known = false;
    // The model list only decides whether to warn; once a description key is found, the answer is
    // 1 either way.
    for (const char* name : {"Saturn92", "Saturn944", "Jupiter", "A200", "RAXIS", "APS1", "CMOS-1"})
        known = known || text_contains(text, name);
    if (!known) {
        std::fputs("Rigaku detector of unknown kind\n", stderr);
        std::fflush(stderr);
    }
    return 1;
}

int32_t is_rigaku_pilatus(const unsigned char* buffer)
{
    const std::string_view text = rigaku_text(buffer);
    if (!text_contains(text, "PILT_DETECTOR_DESCRIPTION="))
        return 0;
    if (!text_contains(text, "PILATUS")) {
        std::fputs("Rigaku/Pilatus detector of unknown kind\n", stderr);
        std::fflush(stderr);
    }
    return 1;
}

int32_t is_rigaku_eiger(const unsigned char* buffer)
{
    const std::string_view text = rigaku_text(buffer);
    if (!text_contains(text, "EGR_DETECTOR_DESCRIPTION="))
        return 0;
    if (!text_contains(text, "Eiger")) {
        std::fputs("Rigaku/Eiger detector of unknown kind\n", stderr);
        std::fflush(stderr);
    }
    return 1;
}

int32_t is_mar345(const unsigned char* buffer)
{
    // Accepts the word as stored or with its four bytes reversed, so files of either byte order
    // pass; the swapped copy is read before any further swap_bytes call.
    if (load_le_u32(buffer) != 1234 && load_le_u32(swap_bytes(buffer, 4)) != 1234)
        return 0;
    return std::memcmp(buffer + 128, "mar research", 12) == 0;
}

int32_t is_marccd(const unsigned char* buffer)
{
    // The MarCCD frame header starts at byte 1024: its byte-order word at offset 28, its
    // header name at offset 4.
    if (load_le_u32(buffer + 1024 + 28) != 1234)
        return 0;
    const unsigned char* name = buffer + 1024 + 4;
    // Either header name is accepted after the byte-order word matches.
    return std::memcmp(name, "MMX", 3) == 0 || std::memcmp(name, "1234567890123456", 16) == 0;
}

int32_t is_adsc(const unsigned char* buffer)
{
    HeaderLines lines(buffer, buffer_end(buffer));
    bool header_bytes = false, byte_order = false, detector = false;
    int line_number = 0;
    while (const char* line = lines.next()) {
        ++line_number;
        // A line starting with '}' closes the header block, so meeting it before all three keys
        // have been seen means no.
        if (line[0] == '}')
            return 0;
        // HEADER_BYTES counts only when it is the second line; the other keys may appear on any
        // line and in any order.
        if (line_number == 2 && begins_with(line, "HEADER_BYTES"))
            header_bytes = true;
        else if (begins_with(line, "BYTE_ORDER"))
            byte_order = true;
        else if (begins_with(line, "DETECTOR_SN") || begins_with(line, "DETECTOR_NUMBER") ||
                 begins_with(line, "BEAMLINE"))
            detector = true;
        if (header_bytes && byte_order && detector)
            return 1;
    }
    return 0;
}

int32_t is_raxis(const unsigned char* buffer) { return std::memcmp(buffer, "RAXIS", 5) == 0; }

int32_t is_bruker(const unsigned char* buffer)
{
    // Only the first 255 bytes are searched, or fewer if a zero byte comes earlier.
    const std::string_view text = buffer_text(buffer, 255);
    return text_contains(text, "FORMAT :") || text_contains(text, "VERSION:") ||
           text_contains(text, "HDRBLKS:");
}

int32_t is_imgcif_cbf(const unsigned char* buffer)
{
    HeaderLines lines(buffer, buffer_end(buffer));
    const char* line = lines.next();
    if (!line || !contains(line, "CBF"))
        return 0;
    // Unlike is_pilatus, this loop does not stop at the data section; it scans every line up to
    // the buffer's end.
    while ((line = lines.next()) != nullptr)
        if (contains(line, "_diffrn.id"))
            return 1;
    return 0;
}

unsigned char* swap_bytes(const void* src, int32_t n)
{
    if (n == 2 || n == 3 || n == 4 || n == 8 || n == 16) {
        const unsigned char* from = static_cast<const unsigned char*>(src);
        // The bytes are reversed into a local array first, so src may be swap_result itself, as in
        // swapping the previous result again.
        unsigned char reversed[16];
        for (int32_t i = 0; i < n; ++i)
            reversed[i] = from[n - 1 - i];
        std::memcpy(swap_result, reversed, n);
    }
    return swap_result;
}

int32_t host_is_little_endian()
{
    const int32_t one = 1;
    unsigned char first;
    // Copies the lowest-addressed byte of the integer 1: it is 1 on a little-endian host and 0 on
    // a big-endian one.
    std::memcpy(&first, &one, 1);
    return first;
}
