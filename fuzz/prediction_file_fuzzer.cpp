// The prediction-file readers on any file content, then the per-frame selection over what they
// read. Input: byte 0 chooses the form (bit 0 set: binary, else text); the rest is the file.
#include <QString>
#include <cstdint>

#include "fuzz_support.h"
#include "prediction_file.h"
#include "prediction_set.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const bool binary = data[0] & 1;
    const QString path = QString::fromStdString(fuzz_file(binary ? "input.bin" : "input.txt", data + 1, size - 1));
    const PredictionSet set = binary ? readPredictionBinary(path) : readPredictionText(path);
    // Every record of a binary file takes 84 bytes after the 162-byte header.
    if (binary && set.records.size() > (size - 1 < 162 ? 0 : (size - 1 - 162) / 84))
        fuzz_fail("more binary prediction records than the file holds");
    for (double frame : {-1.0, 0.0, 1.0, 2.5, 100.0, 1e9})
        predictionsForFrame(set, frame);
    return 0;
}
