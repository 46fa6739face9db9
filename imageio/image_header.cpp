#include "image_header.h"

#include <limits>

ImageHeader::ImageHeader() { clear_header(*this); }

void clear_header(ImageHeader& h)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    h.format = FORMAT_UNKNOWN;
    h.detn = "N/A";
    h.date = "N/A";
    h.xds_type = "N/A";
    h.xds_content.clear();
    h.dist = h.wave = h.osca = nan;
    h.phis = h.phie = h.omes = h.omee = h.chis = h.chie = h.kaps = h.kape = nan;
    h.twot = nan;
    h.pixx = h.pixy = nan;
    h.numx = h.numy = 0;
    h.beax = h.beay = nan;
    h.ovld = 0;
    h.epoch = 0;
    h.etime = h.flux = h.thick = nan;
    h.fpol = 0.0f;
    h.msec = -1;
    h.skip = 0;
    h.dbor = 0;
}
