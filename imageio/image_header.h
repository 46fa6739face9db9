// The common header record of a detector image file, and the detector format codes.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Format codes stored in ImageHeader::format.
enum ImageFormat : int32_t {
    FORMAT_UNKNOWN = 0,
    FORMAT_MAR345 = 1,
    FORMAT_MARCCD = 2,
    FORMAT_ADSC = 3,
    FORMAT_RIGAKU = 4,
    FORMAT_RIGAKU_PILATUS = 5,
    FORMAT_RIGAKU_EIGER = 6,
    FORMAT_XDS_SPECIAL = 7,
    FORMAT_PILATUS = 8,
    FORMAT_RAXIS = 9,
    FORMAT_BRUKER = 10,
    FORMAT_IMGCIF_CBF = 11,
};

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
