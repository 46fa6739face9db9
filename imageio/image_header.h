// The common header record of a detector image file.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "formats.h"  // the codes of ImageHeader::format

// What the header readers learned about one frame. Unknown floats are NaN (fpol starts at 0),
// unknown texts are "N/A", unknown integers 0, msec -1.
struct ImageHeader {
    int32_t format;
    std::string detn;
    std::string date;
    std::string xds_type;
    std::vector<std::string> xds_content;
    float dist, wave, osca;
    float phis, phie, omes, omee, chis, chie, kaps, kape;
    float twot;
    float pixx, pixy;
    int32_t numx, numy;
    float beax, beay;
    int32_t ovld;
    int64_t epoch;
    float etime, flux, thick, fpol;
    int32_t msec;
    int32_t skip;
    int32_t dbor;

    ImageHeader();
};

// Puts every field back to its initial (unknown) value.
void clear_header(ImageHeader& h);
