#include <QApplication>
#include <clocale>

#include "command_line.h"
#include "display_check.h"

int main(int argc, char** argv)
{
    if (!displayAvailable(argc, argv))
        return kStatusNoDisplay;
    beginPlatformStartup();
    QApplication app(argc, argv);
    endPlatformStartup();
    // Qt has set the C library's locale from the environment; reports print "0.25", never "0,25".
    std::setlocale(LC_NUMERIC, "C");

    StartupOptions options;
    SettingsMap defaultSettings;
    if (std::optional<int> status = readCommandLine(argc, argv, options, defaultSettings))
        return *status;

    return 0;
}
