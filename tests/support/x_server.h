// An X server of a test's own (Xvfb), which any user may connect to: runs as another user need
// no cookie, and nothing of the session's display is touched.
#pragma once
#include <sys/types.h>

#include <string>

namespace testfiles {

class PrivateXServer {
public:
    PrivateXServer();
    ~PrivateXServer();
    PrivateXServer(const PrivateXServer&) = delete;
    PrivateXServer& operator=(const PrivateXServer&) = delete;
    // Empty when no server could be started.
    const std::string& display() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};

}  // namespace testfiles
