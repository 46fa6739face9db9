// Reading a file's content through gzip or bzip2 when its first bytes say it is compressed:
// the one place that knows the decompressors, used by the header read and the whole-file load.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <bzlib.h>
#include <zlib.h>

enum class Compression { none, gzip, bzip2 };

// The compression announced by a file's first bytes: gzip by 1f 8b (as zlib itself decides),
// bzip2 by "BZh" and a block-size digit; none for anything else, also for fewer bytes.
Compression compression_by_content(const unsigned char* start, size_t n);

// Decompressed content larger than this is refused. The largest frames in use (16 to 18
// megapixels of 32-bit values) are 64 to 72 MB, so 1 GiB leaves ample room while a few
// kilobytes of gzip or bzip2 that expand to gigabytes of zeros cost no more than it.
constexpr size_t MAX_DECOMPRESSED_BYTES = size_t{1} << 30;

// The content of one file, read front to back, decompressed as its first bytes say. Opens the
// file once; gzip and bzip2 files of several streams (members) are read to their end.
class CompressedFile {
public:
    CompressedFile() = default;
    ~CompressedFile();
    CompressedFile(const CompressedFile&) = delete;
    CompressedFile& operator=(const CompressedFile&) = delete;

    // Opens a regular file; its first bytes choose the decompressor, and `otherwise` is used
    // when they announce none. False when the file cannot be opened or is not a regular file.
    bool open(const std::string& path, Compression otherwise = Compression::none);
    // Opens a regular file to be read with the given decompressor, whatever its first bytes.
    bool open_as(const std::string& path, Compression compression);
    Compression compression() const { return compression_; }
    // The system's reason (errno) when the last open failed in the system's open call, 0 otherwise.
    int open_error() const { return open_error_; }
    // The size the content probably has: the file's size for plain files, the length a gzip
    // file's trailer announces (modulo 4 GiB, so only a guess), 0 when unknown.
    size_t size_hint() const { return size_hint_; }

    // Reads up to n bytes of content into buffer; fewer only at the end of the content or on
    // a failure. A read error or a damaged or truncated stream sets failed(); the bytes before
    // the damage are still given.
    size_t read(char* buffer, size_t n);
    bool failed() const { return failed_; }

private:
    bool start(Compression compression);
    size_t read_plain(char* buffer, size_t n);
    size_t read_gzip(char* buffer, size_t n);
    size_t read_bzip2(char* buffer, size_t n);
    bool start_bzip2_stream();
    void end_bzip2_stream();
    bool fill_input();
    void close();

    bool open_descriptor(const std::string& path);

    int fd_ = -1;
    int open_error_ = 0;
    Compression compression_ = Compression::none;
    size_t size_hint_ = 0;
    bool failed_ = false;
    bool finished_ = false;

    gzFile gzip_ = nullptr;

    bz_stream bzip2_{};
    bool in_bzip2_stream_ = false;
    int bzip2_streams_ = 0;           // streams begun so far
    bool bzip2_stream_output_ = false;  // the current stream has given a byte
    std::vector<char> input_;         // compressed bytes read ahead
    bool input_at_end_ = false;
};

// How reading a whole file ended.
enum class WholeRead { ok, cannot_open, read_error, too_large, out_of_memory };

// Replaces data with the whole content of the file at path (see CompressedFile::open for the
// choice of decompressor). Decompressed content of more than max_decompressed bytes is refused
// (too_large) without holding more than that; plain files are read at their size. A failed
// allocation gives out_of_memory. On any result but ok, data is left empty. With cannot_open,
// *open_error (when given) is the system's reason when its open call failed, 0 otherwise.
WholeRead read_whole_file(const std::string& path, Compression otherwise, std::vector<char>& data,
                          size_t max_decompressed = MAX_DECOMPRESSED_BYTES, int* open_error = nullptr);

// Reads the first n bytes of the file's content into buffer, by content alone. Returns the
// number of bytes read, 0 for a bzip2 file whose streams hold no byte, -1 when the file cannot
// be opened or yields nothing. Damaged bzip2 data gives the file's raw bytes instead, so that
// the format probes see what is there.
int32_t read_content_start(const char* path, unsigned char* buffer, size_t n);
