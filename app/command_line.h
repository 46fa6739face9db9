// The command line of xelpor: the start-up options, the option loop, and the reports that
// surround it (start banner, option help, error messages, settings listing).
#pragma once
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QString>
#include <optional>
#include <string>
#include <vector>

#include "settings.h"

// What main keeps for itself from the command line and applies once the options are read.
struct StartupOptions {
    std::string imageFile;                     // empty: no image
    std::string exportFile;                    // empty: window mode, otherwise batch export
    std::vector<std::string> predictionFiles;  // in argument order
    std::vector<std::string> spotFiles;        // in argument order
    QRectF showrect;                           // empty (width or height <= 0): not applied
    QRect exportrect;                          // null, hence not valid: not asked for
    float exportscale = 1.0f;
    std::vector<QPointF> overlayPoints;  // in argument order
    int verbosity = 0;                   // one per argument beginning with "-v"
};

// A file name from the command line as Qt's file functions take it: the argument's bytes
// decoded the way the system encodes file names.
QString argumentFileName(const std::string& name);

// What main returns when the command line ends the program.
constexpr int kStatusAfterHelp = 0;
constexpr int kStatusBadCommandLine = -1;  // seen by the shell as 255

// Writes the start banner (":/res/copyright.txt") to standard output.
void printBanner();

// Reads argv[1] to argv[argc - 1] left to right into `options` and `settings`. Returns the
// status that main must end with (option help, unrecognised option, unusable value), after
// printing the help or the error; returns nothing when start-up goes on.
std::optional<int> runOptionLoop(int argc, char** argv, StartupOptions& options);

// The " SETTINGS:" block: every key with its value, and the default beside a changed value.
void printSettingsListing(const SettingsMap& current, const SettingsMap& defaults);

// The start of main once the application object exists: banner, defaults into `settings`,
// `defaultSettings` as their copy, the option loop, and the listing unless "set:verbose" is "0".
// Returns the exit status when the command line ends the program, also when it asks for an export
// over one of the files it names to be shown (refuseExportOverInput).
std::optional<int> readCommandLine(int argc, char** argv, StartupOptions& options,
                                   SettingsMap& defaultSettings);
