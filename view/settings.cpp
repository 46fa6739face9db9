#include "settings.h"

SettingsMap settings;
