// The settings at their start-up defaults, for tests that make a view without running the
// program's start-up.
#pragma once
#include "settings.h"

inline void write_default_settings() { write_default_settings(settings); }
