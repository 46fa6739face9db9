/*
 * Holds the default text of each settings key in one table; writeDefaultSettings assigns every row
 * to the map in table order, overwriting any value already held under that key.
 */
#include "default_settings.h"

const DefaultSetting kDefaultSettings[] = {
    {"set:verbose", "0"},
    {"ell:min-area", "0.50"},
    {"ell:min-corr", "0.02"},
    {"ell:min-pabs", "0.0025"},
    {"ell:min-pfix", "0.0100"},
    {"ell:min-prel", "0.0050"},
    {"ell:min-tlcc", "0.00"},
    {"ell:max-tlcc", "1.00"},
    {"ell:min-zeta", "0.10"},
    {"ell:pen-size", "3"},
    {"ell:set-conf", "3"},
    {"spt:delta", "0"},
    {"img:contrast-low", "@"},  // "@": the automatic limit
    {"img:contrast-high", "@"},
    {"img:contrast-invert", "0"},
    {"img:mark-value", "-99999"},  // this value or less marks nothing
    {"read-data:verbose", "0"},
    {"overlay:rgba:r", "255"},
    {"overlay:rgba:g", "255"},
    {"overlay:rgba:b", "255"},
    {"overlay:rgba:a", "230"},
};

// Computed here, where the array's full size is known; the header declares the array without a
// bound, so other files must use this count instead of sizeof.
const std::size_t kDefaultSettingCount = sizeof(kDefaultSettings) / sizeof(kDefaultSettings[0]);

void writeDefaultSettings(SettingsMap& map)
{
    for (const DefaultSetting& d : kDefaultSettings)
        map[d.key] = d.value;
}
