#include "support/XServer.h"

#include <chrono>

namespace pelu::test {

// The server writes its display number and a newline on its standard output once it accepts
// connections.
XServer::XServer(const std::string& screen)
    : server_("Xvfb", {"-displayfd", "1", "-screen", "0", screen, "-nolisten", "tcp", "-noreset"},
              {}, ChildProcess::Errors::discarded) {
    const bool announced = server_.started() && server_.waitForOutput(
                                                    [](const std::string& out) {
                                                        return out.find('\n') != std::string::npos;
                                                    },
                                                    std::chrono::seconds(10));
    const std::string& out = server_.output();
    const std::string number = announced ? out.substr(0, out.find('\n')) : std::string();
    if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) {
        server_.stop();
        return;
    }
    display_ = ":" + number;
}

ProcessResult XServer::runClient(const std::string& program,
                                 const std::vector<std::string>& args) const {
    const std::string path = findProgram(program);
    if (path.empty() || !running()) {
        return {};
    }
    return runProcess(path, args, {}, {{"DISPLAY", display_}});
}

} // namespace pelu::test
