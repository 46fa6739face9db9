#include "capture.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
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
    std::string templ = (std::filesystem::temp_directory_path() / "xelpor-cap-XXXXXX").string();
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    int fd = mkstemp(buf.data());
    if (fd < 0)
        throw std::runtime_error("mkstemp failed");
    close(fd);
    return buf.data();
}

CaptureFd::CaptureFd(int fd) : fd_(fd), path_(temp_name())
{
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
    text();
    std::remove(path_.c_str());
}

std::string CaptureFd::text()
{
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

RunResult run_program(const std::string& program, const std::vector<std::string>& args,
                      const std::vector<std::string>& env)
{
    std::string out_path = temp_name(), err_path = temp_name();
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        for (const std::string& e : env) {
            auto eq = e.find('=');
            if (eq == std::string::npos)
                unsetenv(e.c_str());
            else
                setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
        }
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
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    RunResult r;
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.out = slurp(out_path);
    r.err = slurp(err_path);
    std::remove(out_path.c_str());
    std::remove(err_path.c_str());
    return r;
}

}  // namespace testfiles
