// One detector image file held in memory for the duration of one load.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "byte_offset.h"
#include "compressed_file.h"
#include "formats.h"
#include "image_header.h"

class ImageReader {
public:
    ImageHeader header;
    std::string fileName;
    std::vector<char> data;  // the whole (decompressed) file
    int32_t iverb = 0;
    // Decompressed content beyond this many bytes is refused by open (tests lower it).
    size_t max_decompressed = MAX_DECOMPRESSED_BYTES;
    // A frame that gives more pixels than this is not decoded (tests lower it).
    int64_t max_pixels = MAX_DECODED_PIXELS;
    // Set by read_data when it refused the frame for giving more than max_pixels pixels.
    bool too_many_pixels = false;

    // Set by open when the system refused what it needed: ENOMEM for memory, EMFILE or ENFILE for
    // a file descriptor; 0 when it did not (a missing or damaged file leaves it 0).
    int refused_error = 0;

    ImageReader() = default;
    explicit ImageReader(const std::string& path);

    // Reads the whole file into data, through gzip or bzip2 when its first bytes say so, and
    // through bzip2 when they say nothing but the name contains ".bz2". 0: loaded; 1: missing,
    // not readable or not a regular file (message printed); 2: read error, corrupt or truncated
    // compressed stream, or (each with one line printed) content decompressing to more than
    // max_decompressed bytes, too little memory for the file, or no file descriptor to be had
    // (data left empty). Throws nothing.
    int32_t open(const std::string& path);
    // Reads the header from the file by name (may end the process on a bad header).
    ImageHeader get_header();
    // Prints h with the header report, detector identification hidden.
    void print_header(ImageHeader& h);
    // Decodes `data` into out using `header` (format, numx, numy, skip, dbor); out ends up
    // holding exactly the decoded values. A frame whose header claims and whose data give more
    // than max_pixels values is refused with one line: out is left empty and too_many_pixels set
    // (a header's claim alone, with the data falling short of it, decodes what is there). A vector that still holds the previous frame's values
    // (not cleared) is overwritten in place, the fastest way; an emptied one is appended to.
    void read_data(std::vector<int32_t>& out, int32_t verbosity);
    void read_data(std::vector<int32_t>& out);
    int32_t close();
};
