// One detector image file held in memory for the duration of one load.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "image_header.h"

class ImageReader {
public:
    ImageHeader header;
    std::string fileName;
    std::vector<char> data;  // the whole (decompressed) file
    int32_t iverb = 0;

    ImageReader() = default;
    explicit ImageReader(const std::string& path);

    // 0: loaded; 1: not readable (message printed); 2: gzip/bzip2 read error.
    int32_t open(const std::string& path);
    // Reads the header from the file by name (may end the process on a bad header).
    ImageHeader get_header();
    // Prints h with the header report, detector identification hidden.
    void print_header(ImageHeader& h);
    // Decodes `data` into out (out is cleared first) using `header`.
    void read_data(std::vector<int32_t>& out, int32_t verbosity);
    void read_data(std::vector<int32_t>& out);
    int32_t close();
};

// Appends up to count values of a CBF byte-offset stream [first, end) to out.
void decompress_byte_offset(std::vector<int32_t>& out, const char* first, const char* end, int64_t count);
