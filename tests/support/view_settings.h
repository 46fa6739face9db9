// The settings the image view reads, at their start-up defaults, for tests that make a view
// without running the program's start-up.
#pragma once
#include "settings.h"

inline void write_default_settings()
{
    settings["set:verbose"] = "0";
    settings["img:contrast-low"] = "@";
    settings["img:contrast-high"] = "@";
    settings["img:contrast-invert"] = "0";
    settings["img:mark-value"] = "-99999";
    settings["read-data:verbose"] = "0";
    settings["overlay:rgba:r"] = "255";
    settings["overlay:rgba:g"] = "255";
    settings["overlay:rgba:b"] = "255";
    settings["overlay:rgba:a"] = "230";
}
