/*
 * Fills in the test frames' mini-header values and passes them, with the pixel values, to the
 * global pilatus_cbf writer. Tests then give only a frame size and values.
 */
#include "cbf_frame.h"

namespace testfiles {

CbfFrameInfo frame_info(int numx, int numy)
{
    CbfFrameInfo info;
    info.numx = numx;
    info.numy = numy;
    info.detector = "PILATUS 6M, S/N 60-0100, SLS";
    info.date = "2011/Oct/26 14:12:09.946";
    // Integer division comes first, then half a pixel is added: for numx 5, 5 / 2 + 0.5 gives 2.5.
    info.beam_x = numx / 2 + 0.5;
    info.beam_y = numy / 2 + 0.5;
    info.start_angle = 10.0;
    info.angle_increment = 0.1;
    info.distance_m = 0.25;
    info.wavelength = 0.9795;
    return info;
}

std::string pilatus_cbf(int numx, int numy, const std::vector<int32_t>& values)
{
    return ::pilatus_cbf(frame_info(numx, numy), values);
}

std::string varied_pilatus_cbf(int side)
{
    std::vector<int32_t> values(static_cast<size_t>(side) * side);
    // The product is taken in size_t and reduced modulo 5000 to 0..4999, then shifted down by 3.
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = static_cast<int32_t>((i * 2654435761u) % 5000) - 3;
    return pilatus_cbf(side, side, values);
}

}  // namespace testfiles
