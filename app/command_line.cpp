#include "command_line.h"

#include <QByteArray>
#include <QFile>
#include <cstdio>
#include <cstring>

#include "batch_export.h"
#include "option_values.h"

namespace {

enum class Action {
    help,
    image,
    verbosity,
    prediction,
    spots,
    showrect,
    exportFile,
    exportrect,
    exportscale,
    overlay,
};

struct OptionRow {
    const char* prefix;
    Action action;
};

// The options that are not settings. The first row whose prefix begins the argument decides, so
// the order matters ("-h" and "-v" take any argument that begins with them). The options of the
// settings table are tried after these; none of their prefixes begins, or is the beginning of,
// a prefix here, so trying them later changes nothing.
const OptionRow kOptionRows[] = {
    {"--help", Action::help},
    {"-help", Action::help},
    {"-h", Action::help},
    {"--images=", Action::image},
    {"--image=", Action::image},
    {"-v", Action::verbosity},
    {"--predictions=", Action::prediction},
    {"--spots=", Action::spots},
    {"--showrect=", Action::showrect},
    {"--export=", Action::exportFile},
    {"--exportrect=", Action::exportrect},
    {"--exportscale=", Action::exportscale},
    {"--overlay=", Action::overlay},
};

bool startsWith(const char* text, const char* prefix)
{
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

void printBuiltinText(const char* path)
{
    QFile file(path);
    QByteArray text;
    if (file.open(QIODevice::ReadOnly))
        text = file.readAll();
    std::fwrite(text.constData(), 1, static_cast<std::size_t>(text.size()), stdout);
    std::fflush(stdout);
}

void printUnrecognised(const char* argument)
{
    std::printf("\n Error - unrecognized command-line option \"%s\"\n\n\n"
                " Use: xelpor --help to list command-line options.\n\n",
                argument);
    std::fflush(stdout);
}

// Values that the program could not use later are refused here, with the form they need.
void printUnusable(const char* prefix, const char* form, const std::string& value)
{
    std::printf(" Error - option %s needs %s, got \"%s\"\n", prefix, form, value.c_str());
    std::fflush(stdout);
}

// The form that a settings value lacks, or nullptr when the value will do.
const char* missingForm(SettingKind kind, const std::string& value)
{
    bool ok = true;
    switch (kind) {
    case SettingKind::text:
    case SettingKind::flag:
        return nullptr;
    case SettingKind::number:
        parseFloat(value, &ok);
        return ok ? nullptr : "a number";
    case SettingKind::integer:
        parseInt(value, &ok);
        return ok ? nullptr : "an integer";
    case SettingKind::number_or_auto:
        if (value == "@")
            return nullptr;
        parseFloat(value, &ok);
        return ok ? nullptr : "a number or @";
    }
    return nullptr;
}

const SettingRow* settingOption(const char* argument)
{
    for (const SettingRow& row : SETTING_ROWS)
        if (row.option && startsWith(argument, row.option))
            return &row;
    return nullptr;
}

// Writes the value of one settings option; returns false when the value is refused.
bool applySetting(const SettingRow& row, const char* argument)
{
    const char* rest = argument + std::strlen(row.option);
    if (row.kind == SettingKind::flag) {
        // The bare flag (and anything else that is not the option followed by "=") switches it on.
        settings[row.key] = rest[0] == '=' ? std::string(rest + 1) : std::string("1");
        return true;
    }
    const std::string value = rest;
    if (const char* form = missingForm(row.kind, value)) {
        printUnusable(row.option, form, value);
        return false;
    }
    settings[row.key] = value;
    return true;
}

// Applies one matched row; returns false when the value is refused.
bool apply(const OptionRow& row, const char* argument, StartupOptions& options)
{
    const std::string value = argument + std::strlen(row.prefix);
    bool ok = true;
    switch (row.action) {
    case Action::help:
        break;
    case Action::image:
        options.imageFile = value;
        break;
    case Action::verbosity:
        ++options.verbosity;
        break;
    case Action::prediction:
        options.predictionFiles.push_back(value);
        break;
    case Action::spots:
        options.spotFiles.push_back(value);
        break;
    case Action::showrect:
        options.showrect = parseRectF(value, &ok);
        if (!ok)
            printUnusable(row.prefix, "x,y,w,h numbers", value);
        break;
    case Action::exportFile:
        options.exportFile = value;
        break;
    case Action::exportrect:
        options.exportrect = parseRect(value, &ok);
        if (!ok)
            printUnusable(row.prefix, "x,y,w,h integers", value);
        break;
    case Action::exportscale:
        options.exportscale = parseFloat(value, &ok);
        if (!ok)
            printUnusable(row.prefix, "a number", value);
        break;
    case Action::overlay:
        options.overlayPoints.push_back(parsePointF(value, &ok));
        if (!ok)
            printUnusable(row.prefix, "x,y numbers", value);
        break;
    }
    return ok;
}

}  // namespace

QString argumentFileName(const std::string& name) { return QFile::decodeName(QByteArray::fromStdString(name)); }

void printBanner() { printBuiltinText(":/res/copyright.txt"); }

std::optional<int> runOptionLoop(int argc, char** argv, StartupOptions& options)
{
    for (int i = 1; i < argc; ++i) {
        const char* argument = argv[i];
        const OptionRow* match = nullptr;
        for (const OptionRow& row : kOptionRows) {
            if (startsWith(argument, row.prefix)) {
                match = &row;
                break;
            }
        }
        if (match && match->action == Action::help) {
            printBuiltinText(":/res/commandlineoptions.txt");
            return kStatusAfterHelp;
        }
        if (match) {
            if (!apply(*match, argument, options))
                return kStatusBadCommandLine;
        } else if (const SettingRow* setting = settingOption(argument)) {
            if (!applySetting(*setting, argument))
                return kStatusBadCommandLine;
        } else if (argument[0] == '-') {
            printUnrecognised(argument);
            return kStatusBadCommandLine;
        } else if (options.imageFile.empty()) {
            options.imageFile = argument;
        }
    }
    return std::nullopt;
}

void printSettingsListing(const SettingsMap& current, const SettingsMap& defaults)
{
    std::printf(" SETTINGS:\n");
    for (const auto& [key, value] : current) {
        auto d = defaults.find(key);
        if (d == defaults.end() || d->second == value)
            std::printf("  [%s = %s]\n", key.c_str(), value.c_str());
        else
            std::printf("  [%s = %s]  (default = %s )\n", key.c_str(), value.c_str(),
                        d->second.c_str());
    }
    std::printf("\n");
    std::fflush(stdout);
}

std::optional<int> readCommandLine(int argc, char** argv, StartupOptions& options,
                                   SettingsMap& defaultSettings)
{
    printBanner();
    write_default_settings(settings);
    defaultSettings = settings;
    if (std::optional<int> status = runOptionLoop(argc, argv, options))
        return status;
    if (settings["set:verbose"] != "0")
        printSettingsListing(settings, defaultSettings);
    // Checked before any file is read: a picture must never be written over what it shows.
    return refuseExportOverInput(options);
}
