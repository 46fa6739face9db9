// Reading settings: each kind of reader on the texts a map can hold, and the fall back to the
// key's default when the key is missing or its text does not convert.
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

#include "settings.h"

namespace {

// Passed as a case's text to mean the key is erased from the map.
const char* const REMOVED = nullptr;

// A map at the defaults with one key given this text, or without the key.
SettingsMap defaults_with(const std::string& key, const char* text)
{
    SettingsMap map;
    // Start from the full defaults, so only the key under test differs.
    write_default_settings(map);
    if (text)
        map[key] = text;
    else
        map.erase(key);
    return map;
}

// T is the reader's result type, compared with EXPECT_EQ.
template <typename T>
struct Case {
    const char* key;
    const char* text;  // REMOVED: the key is not in the map
    T expected;
};

template <typename T>
void expect_reads(T (*read)(const std::string&, const SettingsMap&), const std::vector<Case<T>>& cases)
{
    for (const Case<T>& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " " + (c.text ? c.text : "removed"));
        EXPECT_EQ(read(c.key, defaults_with(c.key, c.text)), c.expected);
    }
}

}  // namespace

TEST(SettingsReading, NumbersAreFloatsWidenedAndFallBackToTheirDefault)
{
    // The default 0.02 is held as a float and widened, so the fallback and the parsed "0.02" both
    // equal 0.02f, not the double 0.02.
    const double corr = 0.02f;
    // Leading space and trailing text are accepted (" 0.7 px" gives 0.7f), and hex "0x10" reads as
    // 16. Text that is not a number or lies beyond float range falls back to the default. A key
    // outside the defaults table reads 0.
    expect_reads<double>(setting_number, {
                                             {"ell:min-corr", REMOVED, corr},
                                             {"ell:min-corr", "0.02", corr},
                                             {"ell:min-corr", "x", corr},
                                             {"ell:min-corr", "", corr},
                                             {"ell:min-corr", "1e39", corr},  // beyond a float
                                             {"ell:min-corr", " 0.7 px", static_cast<double>(0.7f)},
                                             {"ell:min-corr", "0x10", 16.0},
                                             {"ell:pen-size", REMOVED, 3.0},
                                             {"spt:delta", REMOVED, 0.0},
                                             {"spt:delta", "-0.25", -0.25},
                                             {"zz:none", REMOVED, 0.0},  // outside the table
                                         });
}

TEST(SettingsReading, IntegersAreDecimalAndFallBackToTheirDefault)
{
    // Integers use only a decimal prefix: "12abc" gives 12, and "0x10" stops at the x, giving 0.
    // No digits, or a value beyond 32 bits, gives the default −99999.
    expect_reads<int32_t>(setting_integer, {
                                               {"img:mark-value", REMOVED, -99999},
                                               {"img:mark-value", "12abc", 12},
                                               {"img:mark-value", " -7", -7},
                                               {"img:mark-value", "0x10", 0},
                                               {"img:mark-value", "3000000000", -99999},  // beyond 32 bits
                                               {"img:mark-value", "abc", -99999},
                                               {"overlay:rgba:a", REMOVED, 230},
                                               {"overlay:rgba:r", REMOVED, 255},
                                               {"read-data:verbose", REMOVED, 0},
                                               {"set:verbose", "abc", 0},
                                               {"set:verbose", "2", 2},
                                               {"zz:none", REMOVED, 0},
                                           });
}

TEST(SettingsReading, ContrastLimitsAreAutomaticUnlessAFiniteNumber)
{
    // An empty optional means the limit is chosen automatically.
    const std::optional<float> automatic;
    for (const char* key : {"img:contrast-low", "img:contrast-high"}) {
        // Only a finite number within float range gives a value. inf, nan, 1e39, plain text, an
        // empty text and a missing key all mean automatic.
        expect_reads<std::optional<float>>(setting_number_or_auto, {
                                                                       {key, REMOVED, automatic},
                                                                       {key, "@", automatic},
                                                                       {key, "2.5", 2.5f},
                                                                       {key, " 11.25x", 11.25f},
                                                                       {key, "-3", -3.0f},
                                                                       {key, "inf", automatic},
                                                                       {key, "nan", automatic},
                                                                       {key, "abc", automatic},
                                                                       {key, "1e39", automatic},
                                                                       {key, "", automatic},
                                                                   });
    }
}

TEST(SettingsReading, FlagsAreOnForAnyTextButZero)
{
    const char* key = "img:contrast-invert";
    // Only the exact text "0" is off: "" and "00" are on, and a missing key gives the default,
    // off.
    expect_reads<bool>(setting_flag, {
                                         {key, REMOVED, false},
                                         {key, "0", false},
                                         {key, "1", true},
                                         {key, "", true},
                                         {key, "yes", true},
                                         {key, "00", true},
                                     });
}

TEST(SettingsReading, ReadersUseTheProcessSettingsByDefault)
{
    // The global map is saved here and put back at the end, since the one-argument readers read
    // it.
    const SettingsMap saved = settings;
    settings = defaults_with("ell:pen-size", "7.5");
    settings.erase("img:mark-value");
    // With no map given, the reader takes the process-wide settings.
    EXPECT_EQ(setting_number("ell:pen-size"), 7.5);
    // A key erased from the global map falls back to its default.
    EXPECT_EQ(setting_integer("img:mark-value"), -99999);
    settings = saved;
}
