// The process-wide settings: text keys of the form consumer:name mapped to text values.
// Written only at start-up (defaults, then the command line); read everywhere after that.
#pragma once
#include <map>
#include <string>

using SettingsMap = std::map<std::string, std::string>;

extern SettingsMap settings;
