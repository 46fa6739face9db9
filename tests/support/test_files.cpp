/*
 * Creates and removes private temporary folders, reads and lists files, and writes fixture content
 * as it is or compressed with gzip or bzip2. Each writer first hands the uncompressed bytes to
 * keep_fixture, which copies them to a dump folder only when the environment names one. The put_*
 * helpers grow a byte buffer with zeros as needed and store 16- or 32-bit values at a given offset
 * in either byte order, so binary headers can be built field by field in any order.
 */
#include "test_files.h"

#include <algorithm>
#include <bzlib.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <zlib.h>

namespace testfiles {

TempDir::TempDir()
{
    std::string templ = (std::filesystem::temp_directory_path() / "xelpor-test-XXXXXX").string();
    // mkdtemp rewrites the trailing XXXXXX in place, so it needs a writable, NUL-terminated copy
    // of the template.
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data()))
        throw std::runtime_error("mkdtemp failed");
    path_ = buf.data();
}

TempDir::~TempDir()
{
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(path_, ec);
}

Bytes to_bytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    // A missing or unreadable file inserts nothing, so the result is an empty string rather than
    // an error.
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> folder_entries(const std::string& folder)
{
    std::vector<std::string> names;
    // A missing or unreadable folder sets ec and gives the end iterator, so the result is then an
    // empty list.
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

void keep_fixture(const void* content, size_t n)
{
    const char* folder = std::getenv("XELPOR_FIXTURE_DUMP");
    // Empty content is never kept, so no dump file is named by the hash of nothing.
    if (!folder || n == 0)
        return;
    uint64_t hash = 1469598103934665603ull;  // FNV-1a
    for (size_t i = 0; i < n; ++i)
        hash = (hash ^ static_cast<const unsigned char*>(content)[i]) * 1099511628211ull;
    // Sixteen hex digits of the 64-bit hash plus the terminating NUL.
    char name[17];
    std::snprintf(name, sizeof name, "%016llx", static_cast<unsigned long long>(hash));
    std::ofstream out(std::string(folder) + "/" + name, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(content), static_cast<std::streamsize>(n));
}

void write_file(const std::string& path, const Bytes& content)
{
    keep_fixture(content.data(), content.size());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(content.data()), static_cast<std::streamsize>(content.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

void write_file(const std::string& path, const std::string& content) { write_file(path, to_bytes(content)); }

void write_gzip(const std::string& path, const Bytes& content)
{
    keep_fixture(content.data(), content.size());
    gzFile f = gzopen(path.c_str(), "wb");
    if (!f)
        throw std::runtime_error("cannot write " + path);
    size_t done = 0;
    while (done < content.size()) {
        // gzwrite takes an unsigned length and returns an int count, so content goes in pieces of
        // at most 2^30 bytes; 3 GiB, for example, takes three writes.
        unsigned chunk = static_cast<unsigned>(std::min<size_t>(content.size() - done, 1u << 30));
        if (gzwrite(f, content.data() + done, chunk) != static_cast<int>(chunk))
            throw std::runtime_error("gzwrite failed");
        done += chunk;
    }
    gzclose(f);
}

void write_bzip2(const std::string& path, const Bytes& content)
{
    keep_fixture(content.data(), content.size());
    FILE* fp = std::fopen(path.c_str(), "wb");
    if (!fp)
        throw std::runtime_error("cannot write " + path);
    int err = BZ_OK;
    // Block size 9, verbosity 0 and work factor 0, the library's default.
    BZFILE* bz = BZ2_bzWriteOpen(&err, fp, 9, 0, 0);
    if (err != BZ_OK)
        throw std::runtime_error("BZ2_bzWriteOpen failed");
    size_t done = 0;
    while (done < content.size()) {
        int chunk = static_cast<int>(std::min<size_t>(content.size() - done, 1u << 30));
        BZ2_bzWrite(&err, bz, const_cast<unsigned char*>(content.data() + done), chunk);
        if (err != BZ_OK)
            throw std::runtime_error("BZ2_bzWrite failed");
        done += static_cast<size_t>(chunk);
    }
    // Abandon flag 0 flushes the rest of the compressed stream before the FILE is closed.
    BZ2_bzWriteClose(&err, bz, 0, nullptr, nullptr);
    std::fclose(fp);
}

static void ensure(Bytes& b, size_t end)
{
    // Only grows; bytes already present past `end` are kept.
    if (b.size() < end)
        b.resize(end, 0);
}

void put_le16(Bytes& b, size_t at, uint16_t v)
{
    ensure(b, at + 2);
    b[at] = v & 0xff;
    b[at + 1] = v >> 8;
}

void put_be16(Bytes& b, size_t at, uint16_t v)
{
    ensure(b, at + 2);
    b[at] = v >> 8;
    b[at + 1] = v & 0xff;
}

void put_le32(Bytes& b, size_t at, uint32_t v)
{
    ensure(b, at + 4);
    for (int i = 0; i < 4; ++i)
        b[at + i] = (v >> (8 * i)) & 0xff;
}

void put_be32(Bytes& b, size_t at, uint32_t v)
{
    ensure(b, at + 4);
    for (int i = 0; i < 4; ++i)
        b[at + i] = (v >> (8 * (3 - i))) & 0xff;
}

}  // namespace testfiles
