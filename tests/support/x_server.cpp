#include "x_server.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testfiles {

namespace {
constexpr const char* kServer = "/usr/bin/Xvfb";
}

PrivateXServer::PrivateXServer()
{
    if (access(kServer, X_OK) != 0)
        return;
    int fds[2];
    if (pipe(fds) != 0)
        return;
    pid_ = fork();
    if (pid_ == 0) {
        close(fds[0]);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        const std::string fd = std::to_string(fds[1]);
        // An X server resets itself when its last client leaves; a client that connects during
        // the reset is refused or never answered. The tests run one client after another (the
        // program's own display check connects and leaves just before Qt connects): the server
        // must stay up between them.
        execl(kServer, kServer, "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
              "-noreset", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    // The server writes its display number once it accepts clients.
    std::string number;
    pollfd wait{fds[0], POLLIN, 0};
    char ch = 0;
    while (poll(&wait, 1, 20000) == 1 && read(fds[0], &ch, 1) == 1 && ch != '\n')
        number += ch;
    close(fds[0]);
    if (!number.empty())
        display_ = ":" + number;
}

PrivateXServer::~PrivateXServer()
{
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
}

}  // namespace testfiles
