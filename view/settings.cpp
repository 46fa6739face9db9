#include "settings.h"

#include "number_text.h"

SettingsMap settings;

int32_t setting_integer(const SettingsMap& map, const std::string& key, int32_t fallback)
{
    auto it = map.find(key);
    if (it == map.end())
        return fallback;
    int32_t v = 0;
    if (read_number(it->second.c_str(), v) != NumberRead::ok)
        return fallback;
    return v;
}
