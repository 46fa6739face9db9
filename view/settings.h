// The process-wide settings: text keys of the form consumer:name mapped to text values, the one
// table of their defaults and options, and the readers that turn a value into a number.
// Written only at start-up (defaults, then the command line); read everywhere after that.
#pragma once
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

using SettingsMap = std::map<std::string, std::string>;

extern SettingsMap settings;

// How a setting's text is read, and so what its option accepts.
enum class SettingKind {
    text,            // compared as text; the option takes anything
    number,          // a 32-bit float
    integer,         // a 32-bit integer, decimal
    number_or_auto,  // "@" (automatic) or a 32-bit float
    flag,            // "0" is off, any other text on; the bare option writes "1"
};

struct SettingRow {
    const char* key;
    const char* default_text;
    SettingKind kind;
    const char* option;  // the command-line prefix that writes the key, or nullptr for none
};

// Every setting, in the order in which the defaults are written.
extern const std::array<SettingRow, 21> SETTING_ROWS;

// The row of a key, or nullptr for a key outside the table.
const SettingRow* find_setting_row(const std::string& key);

// Inserts each key of the table (when absent) and assigns its default text; other keys stay.
void write_default_settings(SettingsMap& map);

// The readers. Each reads the key's text the way its kind says, and falls back to the key's
// default text read the same way when the key is missing or its text does not convert. Numbers
// are read like strtof/strtol in the C locale: leading white space skipped, the longest number
// read, the rest ignored; a number out of range does not convert.

// A 32-bit float widened to double.
double setting_number(const std::string& key, const SettingsMap& map = settings);
// A decimal 32-bit integer ("0x10" reads as 0).
int32_t setting_integer(const std::string& key, const SettingsMap& map = settings);
// Nothing for automatic: "@", or a text that is not a finite 32-bit float.
std::optional<float> setting_number_or_auto(const std::string& key, const SettingsMap& map = settings);
// Whether the text is other than "0".
bool setting_flag(const std::string& key, const SettingsMap& map = settings);
