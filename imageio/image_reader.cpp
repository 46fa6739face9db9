#include "image_reader.h"

#include <cerrno>
#include <cstring>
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
    refused_error = 0;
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

    int open_error = 0;
    switch (read_whole_file(fileName, by_name, data, max_decompressed, &open_error)) {
    case WholeRead::ok:
        break;
    case WholeRead::cannot_open:
        // The file is there and readable: what is missing is a descriptor, and saying the file
        // is not readable would send the user looking at the wrong thing.
        if (open_error == EMFILE || open_error == ENFILE) {
            refused_error = open_error;
            std::cout << "ImageReader::open - cannot open the file: " << std::strerror(open_error) << std::endl;
            return 2;
        }
        std::cout << NOT_READABLE << std::endl;
        return 1;
    case WholeRead::read_error:
        return 2;
    case WholeRead::too_large:
        std::cout << "ImageReader::open - file decompresses to more than " << max_decompressed
                  << " bytes, not loaded" << std::endl;
        return 2;
    case WholeRead::out_of_memory:
        refused_error = ENOMEM;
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
