// Making sure that a display can be opened before Qt tries: without one, Qt aborts the process.
// Here the program ends instead with one line on standard error and status 1.
#pragma once

constexpr int kStatusNoDisplay = 1;

// True when the application object may be made. When the platform is chosen explicitly
// (QT_QPA_PLATFORM, or Qt's own -platform argument) Qt decides; otherwise an X11 display named by
// DISPLAY (or -display) must accept a connection, or a Wayland display must be named. When false,
// the reason has been printed.
bool displayAvailable(int argc, char** argv);

// True when Qt is to start its X11 platform: named as the platform (alone or among others to
// try), or with no platform named, an X11 display named by DISPLAY or -display.
bool x11PlatformChosen(int argc, char** argv);

// Until endPlatformStartup(), a fatal message from Qt (its platform plugin failing to start)
// ends the process with the same kind of line and status 1 instead of an abort. Other messages
// are held back meanwhile and passed on by endPlatformStartup().
void beginPlatformStartup();
void endPlatformStartup();
