// The process-wide settings: text keys of the form consumer:name mapped to text values.
// Written only at start-up (defaults, then the command line); read everywhere after that.
#pragma once
#include <cstdint>
#include <map>
#include <string>

using SettingsMap = std::map<std::string, std::string>;

extern SettingsMap settings;

// A setting read as a decimal integer, like strtol in the C locale; the fallback when the key is
// missing or its text does not begin with an integer in range.
int32_t setting_integer(const SettingsMap& map, const std::string& key, int32_t fallback);
