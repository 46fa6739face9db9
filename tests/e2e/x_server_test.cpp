// The X server of a test's own takes clients one after another, as the tests run them: each run
// of the program connects twice (its display check, then Qt) and leaves, and the next run comes
// a moment later. A server that resets itself between clients refuses some of them, or never
// answers them, the more often the busier the machine is.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "x_server.h"

namespace {

// The outcome of a connection to an X server.
enum class Greeting { Accepted, Refused, NoAnswer };

// Connects to local display `display` (":N") as an X client does, without authorisation (the
// test's server wants none), and reads the first byte of the server's answer: 1 when the server
// accepts the client. Never blocks: a server that takes no more connections refuses, and one
// that says nothing within `seconds` gives no answer.
Greeting greet(const std::string& display, int seconds)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = "/tmp/.X11-unix/X" + display.substr(1);
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return Greeting::Refused;
    Greeting result = Greeting::Refused;
    // Byte order 'l', protocol 11.0, no authorisation.
    const unsigned char setup[12] = {'l', 0, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
        send(fd, setup, sizeof setup, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof setup)) {
        pollfd answer{fd, POLLIN, 0};
        unsigned char status = 0;
        if (poll(&answer, 1, seconds * 1000) != 1)
            result = Greeting::NoAnswer;
        else if (recv(fd, &status, 1, 0) == 1 && status == 1)
            result = Greeting::Accepted;
    }
    close(fd);
    return result;
}

TEST(PrivateXServer, AcceptsClientsOneAfterAnother)
{
    testfiles::PrivateXServer server;
    if (server.display().empty())
        GTEST_SKIP() << "no X server of the test's own";
    int refused = 0, unanswered = 0;
    for (int client = 0; client < 200 && unanswered == 0; ++client) {
        const Greeting greeting = greet(server.display(), 10);
        refused += greeting == Greeting::Refused;
        unanswered += greeting == Greeting::NoAnswer;
    }
    EXPECT_EQ(refused, 0);
    EXPECT_EQ(unanswered, 0);
}

}  // namespace
