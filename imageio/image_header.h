// The common header record of a detector image file.
#pragma once
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "formats.h"  // the codes of ImageHeader::format

// The value of a float field that the header does not give (a quiet NaN; 0 is a known value).
constexpr float NOT_GIVEN = std::numeric_limits<float>::quiet_NaN();

// What the header readers learned about one frame. A float is unknown when it is NaN
// (NOT_GIVEN), except fpol, which starts at 0; a text is unknown when it is "N/A". Angles are
// in degrees, as written (nothing folds them into a range).
struct ImageHeader {
    int32_t format;                        // ImageFormat code; 0 when none
    std::string detn;                      // detector identification: serial number or model
    std::string date;                      // exposure time (UTC) as "%d %b %Y %H:%M:%S"
    std::string xds_type;                  // XDS special files only: their kind (ABSORP, ...)
    std::vector<std::string> xds_content;  // XDS special files only: their description lines
    float dist;                            // crystal-to-detector distance, mm
    float wave;                            // wavelength, Å
    float osca;                            // oscillation width of the frame, degrees
    float phis, phie;                      // phi at the start and end of the exposure
    float omes, omee;                      // omega at the start and end
    float chis, chie;                      // chi at the start and end
    float kaps, kape;                      // kappa at the start and end
    float twot;                            // detector two-theta, degrees
    float pixx, pixy;                      // pixel size along a row and from row to row, mm
    int32_t numx, numy;                    // pixels in a row and rows; 0 when unknown
    float beax, beay;                      // beam centre along x and y, pixels
    int32_t ovld;                          // the value from which a pixel is overloaded; 0 unknown
    int64_t epoch;                         // exposure time, seconds since 1970 (UTC); 0 unknown
    float etime;                           // exposure time, seconds
    float flux;                            // beam flux, in the header's own unit
    float thick;                           // sensor thickness, mm
    float fpol;                            // fraction of polarisation of the beam; starts at 0
    int32_t msec;                          // milliseconds of date and epoch; -1 when not given
    int32_t skip;                          // bytes before the pixel data; 0: the format's default
    int32_t dbor;                          // pixel byte order: 1234 little, 4321 or 3412 big endian;
                                           // 0: the format's default

    ImageHeader();
};

// Puts every field back to its initial (unknown) value.
void clear_header(ImageHeader& h);
