/*
 * Redirects a file descriptor, or a child program's stdout and stderr, into temporary files and
 * reads them back as strings. CaptureFd swaps the descriptor in its constructor and restores it on
 * the first text() call, which the destructor also makes, so the restore happens once. The run
 * functions share start_program, which forks and points the child's output at two temp files, and
 * collect, which reads and deletes those files. run_limited puts prlimit, timeout and env commands
 * in front of the program, and headless_environment supplies variables for running without a
 * display.
 */
#include "capture.h"
#include "sanitizer.h"
#include "test_files.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace testfiles {

static std::string slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

static std::string temp_name()
{
    // mkstemp needs a writable, NUL-terminated buffer whose XXXXXX it replaces, hence the vector
    // copy.
    std::string templ = (std::filesystem::temp_directory_path() / "xelpor-cap-XXXXXX").string();
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    int fd = mkstemp(buf.data());
    if (fd < 0)
        throw std::runtime_error("mkstemp failed");
    // Only the name is returned; the file stays on disk for the caller to reopen and later remove.
    close(fd);
    return buf.data();
}

CaptureFd::CaptureFd(int fd) : fd_(fd), path_(temp_name())
{
    // Flushing before dup2 keeps output buffered earlier from landing in the capture file.
    std::fflush(nullptr);
    std::cout.flush();
    std::cerr.flush();
    saved_ = dup(fd_);
    int out = open(path_.c_str(), O_WRONLY | O_TRUNC);
    dup2(out, fd_);
    close(out);
}

CaptureFd::~CaptureFd()
{
    // Restores the descriptor if text() was never called, before the file is removed.
    text();
    std::remove(path_.c_str());
}

std::string CaptureFd::text()
{
    // done_ makes repeated calls return the first result without touching the descriptors again.
    if (!done_) {
        std::fflush(nullptr);
        std::cout.flush();
        std::cerr.flush();
        dup2(saved_, fd_);
        close(saved_);
        result_ = slurp(path_);
        done_ = true;
    }
    return result_;
}

static pid_t start_program(const std::string& program, const std::vector<std::string>& args,
                           const std::vector<std::string>& env, const std::string& out_path,
                           const std::string& err_path)
{
    // Flushes stdio so that parent output still buffered is not written a second time by the
    // child's copy.
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        // An entry without '=' removes that variable from the child, and others set or overwrite
        // it; the changed environ is what execve passes on.
        for (const std::string& e : env) {
            auto eq = e.find('=');
            if (eq == std::string::npos)
                unsetenv(e.c_str());
            else
                setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
        }
        // O_TRUNC without O_CREAT means the files must already exist, as temp_name ensures.
        int o = open(out_path.c_str(), O_WRONLY | O_TRUNC);
        int r = open(err_path.c_str(), O_WRONLY | O_TRUNC);
        dup2(o, 1);
        dup2(r, 2);
        close(o);
        close(r);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execve(program.c_str(), argv.data(), environ);
        // Reached only if execve fails, so 127 becomes the reported exit status.
        _exit(127);
    }
    return pid;
}

static int exit_status(int status)
{
    // A death by signal maps above 128, so SIGKILL (9) gives 137, as shells report it.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

static RunResult collect(int status, const std::string& out_path, const std::string& err_path)
{
    RunResult r;
    r.status = status;
    r.out = slurp(out_path);
    r.err = slurp(err_path);
    std::remove(out_path.c_str());
    std::remove(err_path.c_str());
    return r;
}

RunResult run_program(const std::string& program, const std::vector<std::string>& args,
                      const std::vector<std::string>& env)
{
    std::string out_path = temp_name(), err_path = temp_name();
    pid_t pid = start_program(program, args, env, out_path, err_path);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    RunResult r = collect(exit_status(status), out_path, err_path);
    // ru_maxrss is in kilobytes on Linux, so it is scaled to bytes.
    r.peak_resident = static_cast<long long>(usage.ru_maxrss) * 1024;
    return r;
}

RunResult run_program_until(const std::string& program, const std::vector<std::string>& args,
                            const std::vector<std::string>& env,
                            const std::function<bool(const std::string& out)>& settled,
                            double max_seconds)
{
    using clock = std::chrono::steady_clock;
    std::string out_path = temp_name(), err_path = temp_name();
    pid_t pid = start_program(program, args, env, out_path, err_path);
    const auto give_up = clock::now() + std::chrono::duration<double>(max_seconds);
    int status = 0;
    // Polls every 20 ms while the child runs, passing its output so far to settled.
    while (waitpid(pid, &status, WNOHANG) == 0) {
        const bool done = settled(slurp(out_path));
        if (done) {
            // A program that was about to end after all gets the moment to do so.
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            if (waitpid(pid, &status, WNOHANG) == pid)
                return collect(exit_status(status), out_path, err_path);
        }
        // On settling or timeout the child is killed and reaped, and the result carries
        // kStillRunning or kNeverSettled instead of a real exit status.
        if (done || clock::now() > give_up) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return collect(done ? kStillRunning : kNeverSettled, out_path, err_path);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return collect(exit_status(status), out_path, err_path);
}

RunResult run_limited(const std::string& program, const std::vector<std::string>& args, const RunLimits& limits,
                      const std::vector<std::string>& env)
{
    std::vector<std::string> command;
    if (limits.address_space > 0 && !kAddressSanitizer)
        command.insert(command.end(), {"/usr/bin/prlimit", "--as=" + std::to_string(limits.address_space), "--"});
    if (limits.file_size > 0)
        command.insert(command.end(), {"/usr/bin/prlimit", "--fsize=" + std::to_string(limits.file_size), "--"});
    if (limits.seconds > 0)
        command.insert(command.end(), {"/usr/bin/timeout", std::to_string(limits.seconds)});
    // Whatever the test process does with the signal, the program starts with the default.
    if (limits.file_size > 0)
        command.insert(command.end(), {"/usr/bin/env", "--default-signal=XFSZ"});
    command.push_back(program);
    command.insert(command.end(), args.begin(), args.end());
    // The first word becomes the executable, and execve does not search PATH. With file_size 1000
    // and seconds 5 the command is prlimit --fsize=1000 -- timeout 5 env --default-signal=XFSZ
    // program args; with no limits it is the program itself.
    const std::string launcher = command.front();
    command.erase(command.begin());
    return run_program(launcher, command, env);
}

std::string lines_starting_with(const std::string& text, const std::vector<std::string>& prefixes)
{
    std::istringstream in(text);
    std::string line, result;
    while (std::getline(in, line))
        for (const std::string& p : prefixes)
            if (line.rfind(p, 0) == 0) {
                // break keeps a line that matches several prefixes from being added twice.
                result += line + "\n";
                break;
            }
    return result;
}

const std::string& runtime_dir()
{
    // Created on the first call and shared by every later call for the rest of the process.
    static const TempDir dir;
    return dir.path();
}

std::vector<std::string> headless_environment(const std::vector<std::string>& extra)
{
    // Extra entries come later, and start_program applies entries in order, so they can override
    // or unset these three.
    std::vector<std::string> all = {"QT_QPA_PLATFORM=offscreen", "XDG_RUNTIME_DIR=" + runtime_dir(), "LC_ALL=C"};
    all.insert(all.end(), extra.begin(), extra.end());
    return all;
}

}  // namespace testfiles
