/*
 * Reads a numeric overlay setting as a float from the settings map, and gives the fallback when
 * the key is missing or its text is unreadable.
 */
#include "overlay_settings.h"

#include "number_text.h"
#include "settings.h"

double overlaySetting(const char* key, double fallback)
{
    auto it = settings.find(key);
    if (it == settings.end())
        return fallback;
    const std::string& text = it->second;
    float value = 0.0f;
    if (read_number(text.data(), text.data() + text.size(), value) != NumberRead::ok)
        return fallback;
    return value;
}
