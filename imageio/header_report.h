// Human-readable print-outs of an ImageHeader on standard output: the labelled report, and
// the same values in the input syntax of XDS (XDS.INP lines) and of MOSFLM.
#pragma once
#include "image_header.h"

// Prints every known field of h. The detector identification is shown only when show_id > 0.
// Angles just below zero (above -0.0001) are set to exactly 0 in h before they are printed,
// so that they do not show up as "-0.000".
void print_header(ImageHeader& h, int show_id);

// Prints h as XDS.INP keyword lines, with warnings for what XDS needs but h does not know.
void print_header_xds(const ImageHeader& h);

// Prints h as MOSFLM keyword lines.
void print_header_mosflm(const ImageHeader& h);
