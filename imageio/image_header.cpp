/*
 * Sets up an ImageHeader with every field unknown.
 */
#include "image_header.h"

// Delegates to clear_header, so a new header and a cleared one start in the same state.
ImageHeader::ImageHeader() { clear_header(*this); }

void clear_header(ImageHeader& h)
{
    h.format = FORMAT_UNKNOWN;
    h.detn = "N/A";
    h.date = "N/A";
    h.xds_type = "N/A";
    h.xds_content.clear();
    h.dist = h.wave = h.osca = NOT_GIVEN;
    h.phis = h.phie = h.omes = h.omee = h.chis = h.chie = h.kaps = h.kape = NOT_GIVEN;
    h.twot = NOT_GIVEN;
    h.pixx = h.pixy = NOT_GIVEN;
    h.numx = h.numy = 0;
    h.beax = h.beay = NOT_GIVEN;
    h.ovld = 0;
    h.epoch = 0;
    h.etime = h.flux = h.thick = NOT_GIVEN;
    h.fpol = 0.0f;
    h.msec = -1;
    h.skip = 0;
    h.dbor = 0;
}
