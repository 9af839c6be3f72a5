#pragma once

#include "support/ChildProcess.h"
#include "support/Process.h"

#include <string>
#include <vector>

namespace pelu::test {

// A private, headless X server (Xvfb) on a display number it picks itself, stopped and reaped
// when the object goes. Tests that need X check running() and skip when Xvfb is not installed.
class XServer {
public:
    // `screen` is the size and depth of its one screen, as Xvfb takes it: WIDTHxHEIGHTxDEPTH.
    explicit XServer(const std::string& screen = "1280x800x24");
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    bool running() const { return server_.started() && !display_.empty(); }
    // ":N", or empty when the server did not start.
    const std::string& display() const { return display_; }

    // Runs an X client (looked up in PATH) against this server to its end.
    ProcessResult runClient(const std::string& program, const std::vector<std::string>& args) const;

private:
    ChildProcess server_;
    std::string display_;
};

} // namespace pelu::test
