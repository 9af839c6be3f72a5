#pragma once

#include "support/Process.h"

#include <string>
#include <sys/types.h>
#include <vector>

namespace pelu::test {

// A private, headless X server (Xvfb) on a display number it picks itself, stopped and reaped
// when the object goes. Tests that need X check running() and skip when Xvfb is not installed.
class XServer {
public:
    XServer();
    ~XServer();
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    bool running() const { return pid_ > 0 && !display_.empty(); }
    // ":N", or empty when the server did not start.
    const std::string& display() const { return display_; }

    // Runs an X client (looked up in PATH) against this server to its end.
    ProcessResult runClient(const std::string& program, const std::vector<std::string>& args) const;

    // The full path of a program found in PATH, or empty.
    static std::string programPath(const std::string& name);

private:
    void stop();

    pid_t pid_ = -1;
    std::string display_;
};

} // namespace pelu::test
