// What the README promises of the tree: its commands need nothing that they do not make
// themselves, and its account of the fuzz targets names every one of them.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sstream>
#include <string>
#include <vector>

#include "test_files.h"

namespace {

const std::string kSource = XELPOR_SOURCE_DIR;

std::string readme() { return testfiles::read_file(kSource + "/README.md"); }

// The commands of the README's code blocks that start the program through run.sh, each as its
// words, continuation lines joined and the comment dropped.
std::vector<std::vector<std::string>> runCommands()
{
    std::vector<std::vector<std::string>> commands;
    std::istringstream in(readme());
    std::string line, command;
    while (std::getline(in, line)) {
        if (command.empty() && line.rfind("    ./run.sh", 0) != 0)
            continue;
        command += line.substr(0, line.find('#'));
        const size_t last = command.find_last_not_of(' ');
        if (last != std::string::npos && command[last] == '\\') {
            command.erase(last);
            continue;
        }
        std::istringstream words(command);
        std::vector<std::string> split;
        for (std::string w; words >> w;)
            split.push_back(w);
        commands.push_back(split);
        command.clear();
    }
    return commands;
}

// The demo's files exist only once run.sh --demo has written them: a command that hands them to
// the program must be that command.
TEST(Readme, CommandsUseTheDemoOnlyThroughTheDemoOption)
{
    const auto commands = runCommands();
    ASSERT_GE(commands.size(), 3u);
    for (const std::vector<std::string>& words : commands) {
        std::string text;
        for (const std::string& w : words)
            text += w + " ";
        SCOPED_TRACE(text);
        for (const std::string& w : words) {
            if (w.find("build/demo/") != std::string::npos) {
                EXPECT_EQ(words.at(1), "--demo") << w;
            }
        }
    }
}

TEST(Readme, NamesEveryFuzzTarget)
{
    const std::string text = readme();
    DIR* d = opendir((kSource + "/fuzz").c_str());
    ASSERT_NE(d, nullptr);
    int targets = 0;
    const std::string suffix = "_fuzzer.cpp";
    while (const dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        if (name.size() <= suffix.size() || name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
            continue;
        ++targets;
        const std::string target = name.substr(0, name.size() - 4);
        EXPECT_NE(text.find("`" + target + "`"), std::string::npos) << target;
    }
    closedir(d);
    EXPECT_GT(targets, 0);
}

}  // namespace
