// The settings keys and the defaults that every start writes before reading the command line.
#pragma once
#include <cstddef>

#include "settings.h"

struct DefaultSetting {
    const char* key;
    const char* value;
};

// In the order in which they are written.
extern const DefaultSetting kDefaultSettings[];
extern const std::size_t kDefaultSettingCount;

// Inserts each key (when absent) and assigns its default text.
void writeDefaultSettings(SettingsMap& map);
