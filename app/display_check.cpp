/*
 * Decides before the Qt application starts whether a display can be reached, and watches Qt's
 * platform start-up for a fatal failure. displayAvailable accepts any explicit platform choice;
 * otherwise it tries the X11 display named by -display or DISPLAY, falls back to WAYLAND_DISPLAY,
 * and reports on standard error when neither will do. beginPlatformStartup and endPlatformStartup
 * must bracket the platform's start-up. Between them, non-fatal messages are held back and a fatal
 * one ends the process with kStatusNoDisplay. At the end, the previous handler is restored and the
 * held messages are printed.
 */
#include "display_check.h"

#include "thread_refusal.h"

#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#ifdef XELPOR_HAVE_XCB
#include <xcb/xcb.h>
#endif

namespace {

const char* const kHeadlessHint = "to run headless, set QT_QPA_PLATFORM=offscreen";

void reportNoDisplay(const std::string& reason)
{
    // Standard output is flushed first so that anything already written there comes out before
    // this line when both streams share a terminal.
    std::fflush(stdout);
    std::fprintf(stderr, "xelpor: could not open %s; %s\n", reason.c_str(), kHeadlessHint);
    std::fflush(stderr);
}

const char* nonEmptyVariable(const char* name)
{
    const char* value = std::getenv(name);
    return value && *value ? value : nullptr;
}

// The value after a Qt argument such as -platform (Qt also takes it with two dashes).
const char* qtArgument(int argc, char** argv, const char* name)
{
    for (int i = 1; i + 1 < argc; ++i) {
        const char* arg = argv[i];
        // Skipping one dash makes "--platform" compare equal to "-platform"; the loop stops one
        // short of argc because the value must follow the name.
        if (std::strncmp(arg, "--", 2) == 0)
            ++arg;
        if (std::strcmp(arg, name) == 0)
            return argv[i + 1];
    }
    return nullptr;
}

bool x11DisplayAnswers(const char* name)
{
#ifdef XELPOR_HAVE_XCB
    // The connection object is checked for an error and disconnected either way; without XCB
    // compiled in, any named display is taken as answering.
    xcb_connection_t* connection = xcb_connect(name, nullptr);
    bool ok = xcb_connection_has_error(connection) == 0;
    xcb_disconnect(connection);
    return ok;
#else
    (void)name;
    return true;
#endif
}

QtMessageHandler previousHandler = nullptr;
QStringList heldMessages;

void platformStartupHandler(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    // Qt would wait for that thread before its start-up ends: the handler beneath answers it now.
    if (previousHandler && reportsRefusedThread(text)) {
        previousHandler(type, context, text);
        return;
    }
    if (type != QtFatalMsg) {
        heldMessages << qFormatLogMessage(type, context, text);
        return;
    }
    // Qt would abort right after this message; the held-back warnings only repeat the cause.
    const char* platform = nonEmptyVariable("QT_QPA_PLATFORM");
    reportNoDisplay(platform ? std::string("the display (Qt platform \"") + platform + "\" failed)"
                             : std::string("the display (Qt's platform plugin failed)"));
    // _exit skips exit handlers and static destructors, so nothing more runs after the report.
    _exit(kStatusNoDisplay);
}

}  // namespace

bool displayAvailable(int argc, char** argv)
{
    // An explicit platform choice is left for Qt itself to try.
    if (nonEmptyVariable("QT_QPA_PLATFORM") || qtArgument(argc, argv, "-platform"))
        return true;
    const char* display = qtArgument(argc, argv, "-display");
    if (!display)
        display = nonEmptyVariable("DISPLAY");
    const char* wayland = nonEmptyVariable("WAYLAND_DISPLAY");
    if (display) {
        // A Wayland session still counts when the X11 display does not answer.
        if (x11DisplayAnswers(display) || wayland)
            return true;
        reportNoDisplay(std::string("the X11 display \"") + display + "\"");
        return false;
    }
    if (wayland)
        return true;
    reportNoDisplay("a display (neither DISPLAY nor WAYLAND_DISPLAY is set)");
    return false;
}

bool x11PlatformChosen(int argc, char** argv)
{
    const char* platform = qtArgument(argc, argv, "-platform");
    if (!platform)
        platform = nonEmptyVariable("QT_QPA_PLATFORM");
    if (!platform)
        return qtArgument(argc, argv, "-display") || nonEmptyVariable("DISPLAY");
    // "wayland;xcb" tries each in turn; "xcb:option=value" passes options to the plugin.
    for (const QString& entry : QString::fromLocal8Bit(platform).split(u';'))
        if (entry.section(u':', 0, 0).trimmed() == u"xcb")
            return true;
    return false;
}

void beginPlatformStartup()
{
    heldMessages.clear();
    previousHandler = qInstallMessageHandler(platformStartupHandler);
}

void endPlatformStartup()
{
    qInstallMessageHandler(previousHandler);
    // The handler is restored first, so printing the held lines cannot feed them back into
    // heldMessages.
    for (const QString& line : std::as_const(heldMessages))
        std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
    std::fflush(stderr);
    heldMessages.clear();
}
