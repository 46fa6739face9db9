// The first bytes of any file through the format probes, the reader of the format found and the
// header reports of what it read. Inputs are whole file contents: replay one with
// build/xelpor (the same bytes in a file) to see the program's own messages.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz_support.h"
#include "formats.h"
#include "header_buffer.h"
#include "header_front_end.h"
#include "header_report.h"

namespace {

void read_and_report(const std::vector<unsigned char>& buffer)
{
    ImageHeader h;
    if (get_header_from_buffer(buffer.data(), h) != 0) {
        print_header(h, 1);
        print_header_xds(h);
        print_header_mosflm(h);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Exactly sized on the heap, so that a read past the header buffer is caught. A short input
    // is prepared as the front end prepares a file's start; a long one is taken as it is, so the
    // readers also meet buffers without the end mark and without zeros behind the content.
    std::vector<unsigned char> buffer;
    if (size >= HEADER_BUFFER_SIZE)
        buffer.assign(data, data + HEADER_BUFFER_SIZE);
    else
        buffer = make_header_buffer(data, size);

    // Every probe must answer for any buffer, also those an earlier probe takes.
    for (const FormatEntry& entry : FORMAT_TABLE)
        entry.probe(buffer.data());

    read_and_report(buffer);
    // The beamline corrections change what the CBF mini-header reader does.
    if (get_format(buffer.data()) == FORMAT_PILATUS) {
        setenv("ZorbelSpecificCorrections", "", 1);
        read_and_report(buffer);
        unsetenv("ZorbelSpecificCorrections");
    }
    return 0;
}
