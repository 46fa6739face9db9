#include "resources.h"

// Made by the resource compiler from xelpor.qrc, in the same object library as this file.
int qInitResources_xelpor();
int qCleanupResources_xelpor();

int initResources() { return qInitResources_xelpor(); }

int cleanupResources() { return qCleanupResources_xelpor(); }

namespace {

// The banner is printed before anything else happens, so the texts must exist before main.
// The resource compiler's own initialiser does the same; Qt keeps a single entry either way.
struct Registration {
    Registration() { initResources(); }
    ~Registration() { cleanupResources(); }
} registration;

}  // namespace
