// What the set-file fuzzers share past reading: settings drawn from the input, and the overlays
// built in an offscreen image view and rendered into a small picture.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "prediction_set.h"
#include "spot_set.h"

struct OverlayFuzzSettings {
    std::string setConf;
    std::string penSize;
    std::string spotDelta;
    double zoom = 1.0;
    double frame = 1.0;
};

// Takes the settings from the first kOverlaySettingBytes bytes of the input (fewer when it is
// shorter) and moves data and size past them, then writes them into the settings map over the
// program's defaults.
constexpr size_t kOverlaySettingBytes = 5;
OverlayFuzzSettings take_overlay_settings(const uint8_t*& data, size_t& size);

// Builds the overlays in the view of a small frame, renders the view into a small picture at the
// given zoom and asks for the items under a few points, as the export and the hover label do.
void render_overlays(const std::vector<PredictionOverlaySet>& predictions, const std::vector<SpotOverlaySet>& spots,
                     double zoom);
