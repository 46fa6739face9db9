#include "settings.h"

#include <cmath>

#include "number_text.h"

SettingsMap settings;

const std::array<SettingRow, 21> SETTING_ROWS = {{
    {"set:verbose", "0", SettingKind::text, "--verbose="},
    {"ell:min-area", "0.50", SettingKind::number, "--min-area="},
    {"ell:min-corr", "0.02", SettingKind::number, "--min-corr="},
    {"ell:min-pabs", "0.0025", SettingKind::number, "--min-pabs="},
    {"ell:min-pfix", "0.0100", SettingKind::number, "--min-pfix="},
    {"ell:min-prel", "0.0050", SettingKind::number, "--min-prel="},
    {"ell:min-tlcc", "0.00", SettingKind::number, "--min-tlcc="},
    {"ell:max-tlcc", "1.00", SettingKind::number, "--max-tlcc="},
    {"ell:min-zeta", "0.10", SettingKind::number, "--min-zeta="},
    {"ell:pen-size", "3", SettingKind::number, "--pen-size="},
    {"ell:set-conf", "3", SettingKind::number, "--set-conf="},
    {"spt:delta", "0", SettingKind::number, "--spot-delta="},
    {"img:contrast-low", "@", SettingKind::number_or_auto, "--contrast-low="},
    {"img:contrast-high", "@", SettingKind::number_or_auto, "--contrast-high="},
    {"img:contrast-invert", "0", SettingKind::flag, "--contrast-invert"},
    {"img:mark-value", "-99999", SettingKind::integer, "--mark-value="},  // this value or less marks nothing
    {"read-data:verbose", "0", SettingKind::integer, "--read-data-verbose="},
    // The box colour of the overlay labels has no option: it always holds its default.
    {"overlay:rgba:r", "255", SettingKind::integer, nullptr},
    {"overlay:rgba:g", "255", SettingKind::integer, nullptr},
    {"overlay:rgba:b", "255", SettingKind::integer, nullptr},
    {"overlay:rgba:a", "230", SettingKind::integer, nullptr},
}};

const SettingRow* find_setting_row(const std::string& key)
{
    for (const SettingRow& row : SETTING_ROWS)
        if (key == row.key)
            return &row;
    return nullptr;
}

void write_default_settings(SettingsMap& map)
{
    for (const SettingRow& row : SETTING_ROWS)
        map[row.key] = row.default_text;
}

namespace {

// The default text of a key; a key outside the table has none, which reads as nothing.
const char* default_text(const std::string& key)
{
    const SettingRow* row = find_setting_row(key);
    return row ? row->default_text : "";
}

// The key's value read as T, else its default read as T, else 0. The table is searched only when
// the value does not read, so that a reader called at every paint costs one map look-up.
template <typename T>
T read_setting(const std::string& key, const SettingsMap& map)
{
    T value{};
    auto it = map.find(key);
    if (it != map.end() && read_number(it->second.c_str(), value) == NumberRead::ok)
        return value;
    read_number(default_text(key), value);  // leaves value alone when nothing reads
    return value;
}

std::optional<float> finite_number(const char* text)
{
    float value = 0.0f;
    if (read_number(text, value) != NumberRead::ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

}  // namespace

double setting_number(const std::string& key, const SettingsMap& map) { return read_setting<float>(key, map); }

int32_t setting_integer(const std::string& key, const SettingsMap& map) { return read_setting<int32_t>(key, map); }

std::optional<float> setting_number_or_auto(const std::string& key, const SettingsMap& map)
{
    auto it = map.find(key);
    if (it != map.end()) {
        if (it->second == "@")
            return std::nullopt;
        if (std::optional<float> value = finite_number(it->second.c_str()))
            return value;
    }
    return finite_number(default_text(key));  // "@" is no number either
}

bool setting_flag(const std::string& key, const SettingsMap& map)
{
    auto it = map.find(key);
    return (it != map.end() ? it->second : std::string(default_text(key))) != "0";
}
