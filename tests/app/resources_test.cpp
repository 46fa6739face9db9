#include <QFile>
#include <QResource>
#include <QString>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "resources.h"

namespace {

// Gives an empty string when the resource cannot be opened, so the tests that assert non-empty
// text catch a missing resource.
std::string readText(const char* path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll().toStdString();
}

// Keeps only lines ended by '\n' and drops any text after the last newline, so "a\nb" gives one
// line and "a\n\n" gives "a" and "". Line counts here are therefore newline counts.
std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> result;
    std::size_t start = 0;
    for (std::size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
        result.push_back(text.substr(start, nl - start));
    return result;
}

struct TextCase {
    const char* path;
    // The number of newline-ended lines, as lines() counts them.
    std::size_t lineCount;
};

const TextCase kTexts[] = {
    {":/res/commandlineoptions.txt", 47},
    {":/res/copyright.txt", 19},
    {":/res/help.txt", 41},
};

// At least 20 characters, all '#'; shorter runs of hashes and empty lines are not frame rows.
bool isRowOfHashes(const std::string& line)
{
    return line.size() >= 20 && line.find_first_not_of('#') == std::string::npos;
}

}  // namespace

TEST(BuiltinTexts, PlainAsciiLinesStoredUncompressed)
{
    for (const TextCase& t : kTexts) {
        SCOPED_TRACE(t.path);
        QResource resource(t.path);
        ASSERT_TRUE(resource.isValid());
        EXPECT_EQ(resource.compressionAlgorithm(), QResource::NoCompression);
        std::string text = readText(t.path);
        ASSERT_FALSE(text.empty());
        // The last line must end in a newline, because lines() would drop it and neither the count
        // nor the width check would see it.
        EXPECT_EQ(text.back(), '\n');
        EXPECT_EQ(lines(text).size(), t.lineCount);
        // Bytes are read as unsigned so values of 0x80 and above fail the range instead of turning
        // negative; tabs and CR fail it too.
        for (unsigned char c : text)
            EXPECT_TRUE(c == '\n' || (c >= 0x20 && c < 0x7f)) << int(c);
        for (const std::string& line : lines(text))
            EXPECT_LE(line.size(), 80u) << line;
    }
}

TEST(BuiltinTexts, BannerAndHelpHeaderNameProgramHolderAndContact)
{
    for (const char* path : {":/res/copyright.txt", ":/res/help.txt"}) {
        SCOPED_TRACE(path);
        std::string text = readText(path);
        std::vector<std::string> rows;
        for (const std::string& line : lines(text))
            if (isRowOfHashes(line))
                rows.push_back(line);
        EXPECT_EQ(rows.size(), 2u);  // the block is framed above and below
        EXPECT_NE(text.find("Xelpor - a viewer for single-crystal X-ray diffraction images"),
                  std::string::npos);
        EXPECT_NE(text.find("Copyright (C) the Xelpor authors."), std::string::npos);
        EXPECT_NE(text.find("Developers: the Xelpor authors"), std::string::npos);
        EXPECT_NE(text.find(std::string("Contact: ") + XELPOR_SUPPORT_ADDRESS), std::string::npos);
        EXPECT_EQ(text.find('@' + std::string("XELPOR")), std::string::npos);  // configured
    }
}

TEST(BuiltinTexts, HelpCoversTheWindowsUse)
{
    std::string text = readText(":/res/help.txt");
    for (const char* phrase :
         {"File->Load images", "CBF, ADSC, MARCCD, RAXIS and RIGAKU", "scroll wheel",
          "left mouse", "scroll bars", "\"<\" and \">\"", "Contrast and brightness",
          "File->Load spots", "intensity as", "estimated by XDS", "raymark_predict",
          "Kestrow", "File->Load predictions", "Miller indices", "\"--help\""}) {
        EXPECT_NE(text.find(phrase), std::string::npos) << phrase;
    }
    // Paragraphs below the header are indented by one blank.
    std::vector<std::string> all = lines(text);
    // Skips to the first frame row, steps past it, then skips to the second, so checking starts on
    // the line after the frame. With fewer than two rows, i runs past the end and nothing is
    // checked.
    std::size_t i = 0;
    while (i < all.size() && !isRowOfHashes(all[i]))
        ++i;
    ++i;
    while (i < all.size() && !isRowOfHashes(all[i]))
        ++i;
    for (++i; i < all.size(); ++i) {
        if (!all[i].empty()) {
            // Exactly one leading blank: the first character is a blank and the second is not.
            EXPECT_TRUE(all[i][0] == ' ' && all[i][1] != ' ') << all[i];
        }
    }
}

TEST(BuiltinTexts, CleanupRemovesAndInitRestoresThem)
{
    ASSERT_TRUE(QFile::exists(":/res/copyright.txt"));
    EXPECT_EQ(cleanupResources(), 1);
    EXPECT_FALSE(QFile::exists(":/res/copyright.txt"));
    EXPECT_EQ(initResources(), 1);
    EXPECT_TRUE(QFile::exists(":/res/help.txt"));
    EXPECT_EQ(static_cast<qint64>(readText(":/res/copyright.txt").size()),
              QResource(":/res/copyright.txt").size());
}
