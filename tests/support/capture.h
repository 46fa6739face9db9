// Capturing what code under test writes to standard output and standard error, and running commands.
#pragma once
#include <string>
#include <vector>

namespace testfiles {

// Redirects file descriptor 1 (or 2) into a temporary file until text() is called; catches
// both printf and std::cout output, since both end up on the descriptor.
class CaptureFd {
public:
    explicit CaptureFd(int fd);
    ~CaptureFd();
    CaptureFd(const CaptureFd&) = delete;
    CaptureFd& operator=(const CaptureFd&) = delete;
    // Stops capturing and returns everything written meanwhile.
    std::string text();

private:
    int fd_;
    int saved_ = -1;
    std::string path_;
    bool done_ = false;
    std::string result_;
};

struct RunResult {
    int status = -1;  // exit status, or 128 + signal number
    std::string out;
    std::string err;
};

// Runs a program with arguments (no shell) and extra environment entries "NAME=value"
// (an entry "NAME" alone removes NAME), returning its exit status and both streams.
RunResult run_program(const std::string& program, const std::vector<std::string>& args,
                      const std::vector<std::string>& env = {});

}  // namespace testfiles
