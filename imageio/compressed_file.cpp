#include "compressed_file.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <new>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

#include "binary_fields.h"
#include "large_buffer.h"

namespace {

// Bytes asked for in each read from a decompressor.
constexpr size_t CHUNK_SIZE = size_t{16} << 20;

// Compressed bytes read from the file at a time.
constexpr size_t INPUT_SIZE = size_t{256} << 10;

// The most memory reserved up front from a gzip trailer: the trailer is not checked before the
// end of the stream, so a damaged one must not cost more than a large real frame would.
constexpr size_t FIRST_GUESS_LIMIT = size_t{256} << 20;

// Deflate's largest expansion: a gzip file cannot hold more than this many bytes per byte.
constexpr size_t DEFLATE_MOST_RATIO = 1032;

size_t gzip_trailer_size(int fd, off_t file_size)
{
    unsigned char tail[4];
    if (file_size < 18 || pread(fd, tail, 4, file_size - 4) != 4)
        return 0;
    const size_t announced = load_le_u32(tail);
    return announced <= static_cast<size_t>(file_size) * DEFLATE_MOST_RATIO ? announced : 0;
}

// Ensures room for `more` further bytes, doubling as the data comes but never beyond `most`.
void make_room(std::vector<char>& data, size_t more, size_t most)
{
    const size_t needed = data.size() + more;
    if (needed <= data.capacity())
        return;
    reserve_large(data, std::max(needed, std::min(2 * data.capacity(), most)));
}

// A chunk buffer left uninitialised: only the pages a decompressor writes get touched.
std::unique_ptr<char[]> make_chunk()
{
    std::unique_ptr<char[]> chunk(new char[CHUNK_SIZE]);
    advise_huge_pages(chunk.get(), CHUNK_SIZE);
    return chunk;
}

WholeRead read_plain_whole(CompressedFile& file, std::vector<char>& data)
{
    const size_t size = file.size_hint();
    reserve_large(data, size);
    data.resize(size);
    const size_t got = file.read(data.data(), size);  // less when the file shrank meanwhile
    if (file.failed())
        return WholeRead::read_error;
    data.resize(got);
    return WholeRead::ok;
}

WholeRead read_compressed_whole(CompressedFile& file, std::vector<char>& data, size_t max_decompressed)
{
    const size_t first_guess = std::min({file.size_hint(), max_decompressed, FIRST_GUESS_LIMIT});
    try {
        reserve_large(data, first_guess);
    } catch (const std::bad_alloc&) {
        // Only a guess: the data may still fit as it comes.
    }
    std::unique_ptr<char[]> chunk = make_chunk();
    for (;;) {
        const size_t n = file.read(chunk.get(), CHUNK_SIZE);
        if (file.failed())
            return WholeRead::read_error;
        if (n > max_decompressed - data.size())
            return WholeRead::too_large;
        make_room(data, n, max_decompressed);
        data.insert(data.end(), chunk.get(), chunk.get() + n);
        if (n < CHUNK_SIZE)
            return WholeRead::ok;
    }
}

}  // namespace

Compression compression_by_content(const unsigned char* start, size_t n)
{
    if (n >= 2 && start[0] == 0x1f && start[1] == 0x8b)
        return Compression::gzip;
    if (n >= 4 && std::memcmp(start, "BZh", 3) == 0 && start[3] >= '1' && start[3] <= '9')
        return Compression::bzip2;
    return Compression::none;
}

CompressedFile::~CompressedFile() { close(); }

void CompressedFile::close()
{
    if (gzip_) {
        gzclose(gzip_);  // closes fd_ too
        gzip_ = nullptr;
        fd_ = -1;
    }
    end_bzip2_stream();
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

bool CompressedFile::open_descriptor(const std::string& path)
{
    close();
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    open_error_ = fd_ < 0 ? errno : 0;
    return fd_ >= 0;
}

bool CompressedFile::open(const std::string& path, Compression otherwise)
{
    if (!open_descriptor(path))
        return false;
    unsigned char magic[4];
    const ssize_t got = pread(fd_, magic, sizeof magic, 0);
    const Compression announced = compression_by_content(magic, got > 0 ? static_cast<size_t>(got) : 0);
    return start(announced == Compression::none ? otherwise : announced);
}

bool CompressedFile::open_as(const std::string& path, Compression compression)
{
    return open_descriptor(path) && start(compression);
}

bool CompressedFile::start(Compression compression)
{
    failed_ = finished_ = input_at_end_ = false;
    bzip2_streams_ = 0;
    size_hint_ = 0;
    struct stat st;
    if (fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0) {
        close();
        return false;
    }
    compression_ = compression;
    switch (compression_) {
    case Compression::none:
        size_hint_ = static_cast<size_t>(st.st_size);
        break;
    case Compression::gzip:
        size_hint_ = gzip_trailer_size(fd_, st.st_size);
        gzip_ = gzdopen(fd_, "rb");
        if (!gzip_) {
            close();
            return false;
        }
        gzbuffer(gzip_, 256 * 1024);
        break;
    case Compression::bzip2:
        input_.resize(INPUT_SIZE);
        bzip2_ = bz_stream{};
        break;
    }
    return true;
}

size_t CompressedFile::read(char* buffer, size_t n)
{
    if (fd_ < 0 && !gzip_)
        return 0;
    switch (compression_) {
    case Compression::gzip:
        return read_gzip(buffer, n);
    case Compression::bzip2:
        return read_bzip2(buffer, n);
    case Compression::none:
        break;
    }
    return read_plain(buffer, n);
}

size_t CompressedFile::read_plain(char* buffer, size_t n)
{
    size_t got = 0;
    while (got < n) {
        const ssize_t r = ::read(fd_, buffer + got, n - got);
        if (r < 0) {
            failed_ = true;
            break;
        }
        if (r == 0)
            break;
        got += static_cast<size_t>(r);
    }
    return got;
}

size_t CompressedFile::read_gzip(char* buffer, size_t n)
{
    size_t got = 0;
    while (got < n && !finished_ && !failed_) {
        const unsigned ask = static_cast<unsigned>(std::min<size_t>(n - got, INT_MAX));
        const int r = gzread(gzip_, buffer + got, ask);
        if (r > 0)
            got += static_cast<size_t>(r);
        // A stream cut short or damaged shows here: gzread gives what it got and notes the error.
        int error = Z_OK;
        gzerror(gzip_, &error);
        if (r < 0 || error != Z_OK)
            failed_ = true;
        else if (r < static_cast<int>(ask))
            finished_ = true;
    }
    return got;
}

bool CompressedFile::fill_input()
{
    if (input_at_end_)
        return false;
    const size_t kept = bzip2_.avail_in;
    if (kept > 0)
        std::memmove(input_.data(), bzip2_.next_in, kept);
    const ssize_t r = ::read(fd_, input_.data() + kept, input_.size() - kept);
    if (r < 0) {
        failed_ = true;
        return false;
    }
    if (r == 0)
        input_at_end_ = true;
    bzip2_.next_in = input_.data();
    bzip2_.avail_in = static_cast<unsigned>(kept + static_cast<size_t>(r));
    return r > 0;
}

bool CompressedFile::start_bzip2_stream()
{
    char* next_in = bzip2_.next_in;
    const unsigned avail_in = bzip2_.avail_in;
    bzip2_ = bz_stream{};
    if (BZ2_bzDecompressInit(&bzip2_, 0, 0) != BZ_OK)
        return false;
    bzip2_.next_in = next_in;
    bzip2_.avail_in = avail_in;
    in_bzip2_stream_ = true;
    bzip2_stream_output_ = false;
    ++bzip2_streams_;
    return true;
}

void CompressedFile::end_bzip2_stream()
{
    if (in_bzip2_stream_)
        BZ2_bzDecompressEnd(&bzip2_);
    in_bzip2_stream_ = false;
}

// Reads stream after stream, as parallel compressors write them and as bzip2 -d reads them;
// bytes after the last stream that do not start another one are ignored.
size_t CompressedFile::read_bzip2(char* buffer, size_t n)
{
    size_t got = 0;
    while (got < n && !finished_ && !failed_) {
        if (!in_bzip2_stream_) {
            if (bzip2_.avail_in == 0 && !fill_input()) {
                if (bzip2_streams_ == 0 && !failed_)
                    failed_ = true;  // not even one stream
                finished_ = true;
                break;
            }
            if (!start_bzip2_stream()) {
                failed_ = true;
                break;
            }
        }
        if (bzip2_.avail_in == 0)
            fill_input();
        if (failed_)
            break;
        const unsigned ask = static_cast<unsigned>(std::min<size_t>(n - got, UINT_MAX));
        bzip2_.next_out = buffer + got;
        bzip2_.avail_out = ask;
        const unsigned before_in = bzip2_.avail_in;
        const int rc = BZ2_bzDecompress(&bzip2_);
        const size_t produced = ask - bzip2_.avail_out;
        got += produced;
        bzip2_stream_output_ = bzip2_stream_output_ || produced > 0;
        if (rc == BZ_STREAM_END) {
            end_bzip2_stream();
        } else if (rc == BZ_DATA_ERROR_MAGIC && bzip2_streams_ > 1 && !bzip2_stream_output_) {
            end_bzip2_stream();
            finished_ = true;  // trailing bytes that start no stream
        } else if (rc != BZ_OK) {
            failed_ = true;
        } else if (produced == 0 && before_in == bzip2_.avail_in && input_at_end_) {
            failed_ = true;  // the stream ends before its end mark
        }
    }
    return got;
}

WholeRead read_whole_file(const std::string& path, Compression otherwise, std::vector<char>& data,
                          size_t max_decompressed, int* open_error)
{
    std::vector<char>().swap(data);
    WholeRead result = WholeRead::cannot_open;
    try {
        CompressedFile file;
        if (file.open(path, otherwise))
            result = file.compression() == Compression::none ? read_plain_whole(file, data)
                                                              : read_compressed_whole(file, data, max_decompressed);
        else if (open_error)
            *open_error = file.open_error();
    } catch (const std::bad_alloc&) {
        result = WholeRead::out_of_memory;
    } catch (const std::length_error&) {
        result = WholeRead::out_of_memory;
    }
    if (result != WholeRead::ok)
        std::vector<char>().swap(data);  // a partial file must not be decoded
    return result;
}

int32_t read_content_start(const char* path, unsigned char* buffer, size_t n)
{
    char* const out = reinterpret_cast<char*>(buffer);
    CompressedFile file;
    if (!file.open(path))
        return -1;
    size_t got = file.read(out, n);
    if (file.compression() == Compression::bzip2) {
        if (file.failed()) {
            // Probed as the raw bytes it holds, which no reader takes for a header.
            CompressedFile raw;
            if (!raw.open_as(path, Compression::none))
                return -1;
            got = raw.read(out, n);
        } else if (got == 0) {
            return 0;
        }
    }
    return got > 0 ? static_cast<int32_t>(got) : -1;
}
