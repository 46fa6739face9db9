// Small detector frames as a PILATUS system writes them: a CBF file with the mini-header and a
// byte-offset compressed block of signed 32-bit pixels.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "cbf_writer.h"

namespace testfiles {

// The byte-offset stream of values: the demo generator's encoder.
using ::byte_offset_stream;

// What the test frames' mini-headers say: a PILATUS 6M at 250 mm, 0.9795 Å, a Phi scan from 10°
// in steps of 0.1°, the beam at the middle of the frame.
CbfFrameInfo frame_info(int numx, int numy);

// The whole file for a frame of numx × numy values, row by row.
std::string pilatus_cbf(int numx, int numy, const std::vector<int32_t>& values);

// The whole file for a side × side frame whose values (-3 ... 4996) change from pixel to pixel
// with no pattern a picture could compress away.
std::string varied_pilatus_cbf(int side);

}  // namespace testfiles
