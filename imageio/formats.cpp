/*
 * Holds the one table of detector formats, whose rows the probes, header readers and pixel decoder
 * consult, and two lookups over it. find_format scans the rows linearly by code, and
 * max_values_in_file uses a row's fewest bytes per value to bound what a file of a given size can
 * hold.
 */
#include "formats.h"

#include <algorithm>

#include "header_readers.h"

namespace {

// Used by formats whose pixels are not decoded: with 0 bytes per value, max_values_in_file gives 0
// for them.
constexpr PixelLayout NOT_DECODED = {nullptr, 0, PixelSample::none, 0};
// Shared by the three CBF rows; 1 is the fewest bytes a byte-offset value takes.
constexpr PixelLayout CBF_PIXELS = {"CBF", 0, PixelSample::cbf, 1};

}  // namespace

// Row order is probe order: get_format returns the first row whose probe accepts, so XDS/Special
// is tried before Pilatus and IMGCIF/CBF last.
const FormatEntry FORMAT_TABLE[FORMAT_COUNT] = {
    {is_xds_pilatus, FORMAT_XDS_SPECIAL, "XDS/Special", get_header_xds_special, CBF_PIXELS, nullptr, nullptr},
    {is_pilatus, FORMAT_PILATUS, "Pilatus", get_header_pilatus, CBF_PIXELS, "PILATUS", "0.32"},
    {is_rigaku, FORMAT_RIGAKU, "RIGAKU", get_header_rigaku, {"RIGAKU", 3584, PixelSample::u16, 2}, nullptr,
     nullptr},
    {is_rigaku_pilatus, FORMAT_RIGAKU_PILATUS, "RIGAKU/Pilatus", get_header_rigaku,
     {"RIGAKU/Pilatus", 3584, PixelSample::s32, 4}, nullptr, nullptr},
    {is_rigaku_eiger, FORMAT_RIGAKU_EIGER, "RIGAKU/Eiger", get_header_rigaku,
     {"RIGAKU/Eiger", 3584, PixelSample::s32, 4}, nullptr, nullptr},
    {is_mar345, FORMAT_MAR345, "MAR345", get_header_mar345, NOT_DECODED, "MAR345", nullptr},
    {is_marccd, FORMAT_MARCCD, "MARCCD", get_header_marccd, {"MARCCD", 4096, PixelSample::u16, 2}, "CCDCHESS",
     nullptr},
    {is_adsc, FORMAT_ADSC, "ADSC", get_header_adsc, {"ADSC", 512, PixelSample::u16, 2}, "ADSC", nullptr},
    {is_raxis, FORMAT_RAXIS, "RAXIS", get_header_raxis, {"RAXIS", 6000, PixelSample::u16, 2}, nullptr, nullptr},
    {is_bruker, FORMAT_BRUKER, "BRUKER", get_header_bruker, {"BRUKER", 512, PixelSample::bruker, 1}, nullptr,
     nullptr},
    {is_imgcif_cbf, FORMAT_IMGCIF_CBF, "IMGCIF/CBF", get_header_imgcif, CBF_PIXELS, nullptr, nullptr},
};

const FormatEntry* find_format(int32_t code)
{
    for (const FormatEntry& entry : FORMAT_TABLE)
        if (entry.code == code)
            return &entry;
    return nullptr;
}

// Example: a 4,000,000-byte ADSC file (2 bytes per value) gives 2,000,000; a 1 GiB Bruker file (1
// byte) would give 2^30 but is capped at 2^27.
size_t max_values_in_file(int32_t format, size_t bytes)
{
    const FormatEntry* entry = find_format(format);
    // An unknown code or a zero byte count gives 0 before any division by it.
    if (!entry || entry->pixels.least_bytes_per_value <= 0)
        return 0;
    return std::min(bytes / static_cast<size_t>(entry->pixels.least_bytes_per_value),
                    static_cast<size_t>(MAX_DECODED_PIXELS));
}
