#include <QApplication>
#include <clocale>
#include <csignal>

#include "batch_export.h"
#include "command_line.h"
#include "display_check.h"
#include "main_window.h"
#include "startup_sequence.h"

int main(int argc, char** argv)
{
    // Under a file-size limit a write past it raises SIGXFSZ, which would end the program with a
    // partial picture on disk. Ignored, the write fails with EFBIG instead, and the export says
    // "File too large", removes what it wrote and ends with status 1.
    std::signal(SIGXFSZ, SIG_IGN);
    if (!displayAvailable(argc, argv))
        return kStatusNoDisplay;
    beginPlatformStartup();
    QApplication app(argc, argv);
    endPlatformStartup();
    // Qt has set the C library's locale from the environment; reports print "0.25", never "0,25".
    std::setlocale(LC_NUMERIC, "C");

    // Built before the command line is read, shown only once it is known that no picture is to
    // be exported.
    MainWindow window;

    StartupOptions options;
    SettingsMap defaultSettings;
    if (std::optional<int> status = readCommandLine(argc, argv, options, defaultSettings))
        return *status;

    applyStartupOptions(window, options);
    if (!options.exportFile.empty())
        return runBatchExport(window, options);
    return app.exec();
}
