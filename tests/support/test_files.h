// Fixture files for tests: a private temporary folder, and plain, gzip and bzip2 writers.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace testfiles {

// A fresh folder under the system temporary folder, removed with everything in it on destruction.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

using Bytes = std::vector<unsigned char>;

Bytes to_bytes(const std::string& text);
std::string read_file(const std::string& path);
// The names in a folder, sorted, without "." and "..".
std::vector<std::string> folder_entries(const std::string& folder);
void write_file(const std::string& path, const Bytes& content);
void write_file(const std::string& path, const std::string& content);
void write_gzip(const std::string& path, const Bytes& content);
void write_bzip2(const std::string& path, const Bytes& content);

// When XELPOR_FIXTURE_DUMP names a folder, keeps a copy of the fixture content there (named by
// its hash), so that the fuzz targets can start from every file the tests build. The writers
// above call it with the content before compression.
void keep_fixture(const void* content, size_t n);

// Little-endian and big-endian integer writers for building binary headers.
void put_le16(Bytes& b, size_t at, uint16_t v);
void put_be16(Bytes& b, size_t at, uint16_t v);
void put_le32(Bytes& b, size_t at, uint32_t v);
void put_be32(Bytes& b, size_t at, uint32_t v);

}  // namespace testfiles
