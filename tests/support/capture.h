// Capturing what code under test writes to standard output and standard error, and running commands.
#pragma once
#include <functional>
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
    // The largest resident set, in bytes, of the program or of any process it waited for: what the
    // run cost in memory, through the limits' wrappers (0 from run_program_until).
    long long peak_resident = 0;
};

// Runs a program with arguments (no shell) and extra environment entries "NAME=value"
// (an entry "NAME" alone removes NAME), returning its exit status and both streams.
RunResult run_program(const std::string& program, const std::vector<std::string>& args,
                      const std::vector<std::string>& env = {});

// Status of run_program_until for a program still running once its output had settled (it was
// then killed), and for one whose output never settled within the time allowed.
constexpr int kStillRunning = -2;
constexpr int kNeverSettled = -3;

// Runs a program that may go on running after its start-up (a window's event loop): returns when
// it ends by itself, or once `settled` holds for its standard output and the program is still
// running a moment later; it is then killed. Gives up (and kills it) after max_seconds.
RunResult run_program_until(const std::string& program, const std::vector<std::string>& args,
                            const std::vector<std::string>& env,
                            const std::function<bool(const std::string& out)>& settled,
                            double max_seconds = 60);

// Limits on a run: ended by timeout(1) after `seconds` (status 124; 0 for no limit), and kept
// within `address_space` bytes by prlimit(1) (0 for no limit; none under the address sanitizer).
// Files it writes may grow to `file_size` bytes (0 for no limit), with SIGXFSZ at its default
// disposition, as a shell's "ulimit -f" leaves a program: the signal ends it unless it ignores it.
// Its standard output and error are files too: keep them within the limit.
struct RunLimits {
    int seconds = 30;
    long long address_space = 0;
    long long file_size = 0;
};

// run_program within the limits.
RunResult run_limited(const std::string& program, const std::vector<std::string>& args, const RunLimits& limits,
                      const std::vector<std::string>& env = {});

// The lines of a run's output that begin with one of the prefixes, each with its newline.
std::string lines_starting_with(const std::string& text, const std::vector<std::string>& prefixes);

// A private (0700) folder for XDG_RUNTIME_DIR, as Qt wants it: one per test process.
const std::string& runtime_dir();

// The environment of a run of the program without a display: Qt's offscreen platform, the
// private runtime folder and the C locale, then `extra`.
std::vector<std::string> headless_environment(const std::vector<std::string>& extra = {});

}  // namespace testfiles
