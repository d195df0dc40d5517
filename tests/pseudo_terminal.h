// Pseudo-terminal: a terminal to hand a program as its stdin, stdout or stderr, and what it wrote there.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

namespace ruvelo::testing {

// The far end stays open while the object lives, so what the program
// wrote can still be read after it ended.
class Terminal {
public:
    Terminal() {
        controller_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (controller_ < 0 || ::grantpt(controller_) != 0 || ::unlockpt(controller_) != 0) return;
        if (const char* name = ::ptsname(controller_)) device_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    }
    ~Terminal() {
        if (device_ >= 0) ::close(device_);
        if (controller_ >= 0) ::close(controller_);
    }
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    int Device() const { return device_; }

    // Everything written to the terminal so far (newlines as the terminal
    // shows them, "\r\n").
    std::string Written() const {
        std::string text;
        pollfd ready{controller_, POLLIN, 0};
        char chunk[4096];
        while (::poll(&ready, 1, 0) == 1 && (ready.revents & POLLIN) != 0) {
            const ssize_t got = ::read(controller_, chunk, sizeof chunk);
            if (got <= 0) break;
            text.append(chunk, std::size_t(got));
        }
        return text;
    }

private:
    int controller_ = -1;
    int device_ = -1;
};

}  // namespace ruvelo::testing
