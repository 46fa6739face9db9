#include "image_reader.h"

#include <algorithm>
#include <bzlib.h>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <iostream>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include "binary_fields.h"
#include "header_front_end.h"
#include "header_report.h"
#include "large_buffer.h"

namespace {

// The types a load can have; the name test of open() only ever picks one of the first two.
const char* const MIME_TYPES[] = {"application/x-bzip2", "application/x-gzip", "application/x-zip",
                                  "application/x-xz",    "application/x-tiff", "application/octet-stream"};
const char* const BZIP2_TYPE = MIME_TYPES[0];
const char* const GZIP_TYPE = MIME_TYPES[1];

// Bytes asked for in each read from a decompressor.
constexpr size_t CHUNK_SIZE = size_t{16} << 20;

enum class Load { ok, cannot_open, read_error };

const char* const NOT_READABLE = "no read permission for file or file does not exist";

bool is_regular_file(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

void append_bytes(std::vector<char>& data, const char* bytes, size_t n)
{
    if (data.size() + n > data.capacity())
        reserve_large(data, std::max(data.size() + n, 2 * data.capacity()));
    data.insert(data.end(), bytes, bytes + n);
}

// A chunk buffer left uninitialised: only the pages a decompressor writes get touched.
std::unique_ptr<char[]> make_chunk()
{
    std::unique_ptr<char[]> chunk(new char[CHUNK_SIZE]);
    advise_huge_pages(chunk.get(), CHUNK_SIZE);
    return chunk;
}

Load load_plain(const std::string& path, std::vector<char>& data)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return Load::cannot_open;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0) {
        ::close(fd);
        return Load::cannot_open;
    }
    const size_t size = static_cast<size_t>(st.st_size);
    reserve_large(data, size);
    data.resize(size);
    size_t got = 0;
    while (got < size) {
        const ssize_t n = ::read(fd, data.data() + got, size - got);
        if (n < 0) {
            ::close(fd);
            return Load::read_error;
        }
        if (n == 0)
            break;  // the file shrank meanwhile: keep what it holds now
        got += static_cast<size_t>(n);
    }
    ::close(fd);
    data.resize(got);
    return Load::ok;
}

// The decompressed size that a gzip file's last member announces (modulo 4 GiB), when it is
// believable for the file's size; used only to reserve memory once.
size_t gzip_size_hint(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    struct stat st;
    unsigned char tail[4];
    size_t hint = 0;
    if (fstat(fd, &st) == 0 && st.st_size >= 18 && pread(fd, tail, 4, st.st_size - 4) == 4) {
        hint = load_le_u32(tail);
        const size_t most = static_cast<size_t>(st.st_size) * 1032;  // deflate's largest ratio
        if (hint > most)
            hint = 0;
    }
    ::close(fd);
    return hint;
}

Load load_gzip(const std::string& path, std::vector<char>& data)
{
    gzFile stream = gzopen(path.c_str(), "rb");
    if (!stream)
        return Load::cannot_open;
    gzbuffer(stream, 256 * 1024);
    reserve_large(data, gzip_size_hint(path));
    std::unique_ptr<char[]> chunk = make_chunk();
    for (;;) {
        const int n = gzread(stream, chunk.get(), static_cast<unsigned>(CHUNK_SIZE));
        if (n < 0) {
            gzclose(stream);
            return Load::read_error;
        }
        if (n == 0)
            break;
        append_bytes(data, chunk.get(), static_cast<size_t>(n));
        if (static_cast<size_t>(n) < CHUNK_SIZE && gzeof(stream))
            break;
    }
    // A stream cut short only shows here: gzread returns what it got and notes the error.
    int error = Z_OK;
    gzerror(stream, &error);
    const int closed = gzclose(stream);
    return error == Z_OK && closed == Z_OK ? Load::ok : Load::read_error;
}

// Reads every bzip2 stream of the file one after the other, as parallel compressors write
// them; bytes after the last stream that do not start another one are ignored.
Load load_bzip2(const std::string& path, std::vector<char>& data)
{
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return Load::cannot_open;
    std::unique_ptr<char[]> chunk = make_chunk();
    std::vector<char> leftover;  // input read past the end of the previous stream
    bool after_stream = false;
    for (;;) {
        int error = BZ_OK;
        BZFILE* stream = BZ2_bzReadOpen(&error, file, 0, 0, leftover.data(), static_cast<int>(leftover.size()));
        if (error != BZ_OK) {
            BZ2_bzReadClose(&error, stream);
            std::fclose(file);
            return Load::read_error;
        }
        bool stream_end = false;
        bool any_output = false;
        for (;;) {
            const int n = BZ2_bzRead(&error, stream, chunk.get(), static_cast<int>(CHUNK_SIZE));
            if (error != BZ_OK && error != BZ_STREAM_END) {
                const bool trailing_garbage = after_stream && !any_output && error == BZ_DATA_ERROR_MAGIC;
                BZ2_bzReadClose(&error, stream);
                std::fclose(file);
                return trailing_garbage ? Load::ok : Load::read_error;
            }
            if (n > 0) {
                append_bytes(data, chunk.get(), static_cast<size_t>(n));
                any_output = true;
            }
            if (error == BZ_STREAM_END) {
                stream_end = true;
                break;
            }
            if (n == 0)
                break;
        }
        if (stream_end) {
            void* unused = nullptr;
            int n_unused = 0;
            BZ2_bzReadGetUnused(&error, stream, &unused, &n_unused);
            const char* rest = static_cast<const char*>(unused);
            leftover.assign(rest, rest + (error == BZ_OK ? n_unused : 0));
        }
        BZ2_bzReadClose(&error, stream);
        if (!stream_end)
            break;
        if (leftover.empty()) {
            const int c = std::fgetc(file);
            if (c == EOF)
                break;
            std::ungetc(c, file);
        }
        after_stream = true;
    }
    std::fclose(file);
    return Load::ok;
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

    const char* type = "txt";
    if (fileName.find(".bz2") != std::string::npos)
        type = BZIP2_TYPE;
    else if (fileName.find(".gz") != std::string::npos)
        type = GZIP_TYPE;

    Load result;
    if (type == BZIP2_TYPE)
        result = load_bzip2(fileName, data);
    else if (type == GZIP_TYPE)
        result = load_gzip(fileName, data);
    else
        result = load_plain(fileName, data);

    if (result != Load::ok) {
        std::vector<char>().swap(data);  // a partial file must not be decoded
        if (result == Load::read_error)
            return 2;
        std::cout << NOT_READABLE << std::endl;
        return 1;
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
