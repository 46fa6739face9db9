#include "image_reader.h"

#include <ctime>
#include <iostream>
#include <sys/stat.h>
#include <unistd.h>

#include "compressed_file.h"
#include "header_front_end.h"
#include "header_report.h"

namespace {

const char* const NOT_READABLE = "no read permission for file or file does not exist";

bool is_regular_file(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

ImageReader::ImageReader(const std::string& path) { open(path); }

int32_t ImageReader::open(const std::string& path)
{
    const clock_t start = clock();
    fileName = path;
    std::vector<char>().swap(data);

    if (access(fileName.c_str(), R_OK) != 0 || !is_regular_file(fileName)) {
        std::cout << NOT_READABLE << std::endl;
        return 1;
    }

    // The content's first bytes choose the decompressor, as for the header read, so that
    // compressed frames load under any name. A name with ".bz2" still asks for bzip2 where the
    // content announces no compression (and then fails as it always did); ".gz" needs no such
    // rule, since gzip passes content that is not gzip through unchanged.
    const Compression by_name = fileName.find(".bz2") != std::string::npos ? Compression::bzip2 : Compression::none;

    switch (read_whole_file(fileName, by_name, data, max_decompressed)) {
    case WholeRead::ok:
        break;
    case WholeRead::cannot_open:
        std::cout << NOT_READABLE << std::endl;
        return 1;
    case WholeRead::read_error:
        return 2;
    case WholeRead::too_large:
        std::cout << "ImageReader::open - file decompresses to more than " << max_decompressed
                  << " bytes, not loaded" << std::endl;
        return 2;
    case WholeRead::out_of_memory:
        std::cout << "ImageReader::open - not enough memory to hold the file" << std::endl;
        return 2;
    }

    std::cout << "total file size in bytes = " << data.size() << std::endl;
    std::cout << "it took " << static_cast<double>(clock() - start) / 1000000.0 << " seconds to load the type."
              << std::endl;
    return 0;
}

ImageHeader ImageReader::get_header()
{
    header = ::get_header(fileName);
    return header;
}

void ImageReader::print_header(ImageHeader& h) { ::print_header(h, 0); }

int32_t ImageReader::close() { return 0; }
