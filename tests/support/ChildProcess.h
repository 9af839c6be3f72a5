#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <sys/types.h>
#include <vector>

namespace pelu::test {

// A program that runs beside the test (an X server, a compositing manager, the program under
// test) while the test talks to it. Its standard output is collected as it comes; its standard
// error goes to the test's own, or nowhere. When the object goes, the program is asked to stop
// (SIGTERM), killed if it has not stopped a second later, and reaped.
class ChildProcess {
public:
    enum class Errors { shown, discarded };

    // Starts `path` (looked up in PATH when it has no slash) with `args`, in this process's
    // environment with `env` added or replaced.
    ChildProcess(const std::string& path, const std::vector<std::string>& args,
                 const std::map<std::string, std::string>& env = {}, Errors errors = Errors::shown);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }

    // Collects output until `done` holds for all of it so far, the program closes its output,
    // or the time is up; true when `done` held.
    bool waitForOutput(const std::function<bool(const std::string&)>& done,
                       std::chrono::milliseconds timeout);
    // The complete lines written so far that start with `prefix`, without it.
    std::vector<std::string> linesStartingWith(const std::string& prefix);
    const std::string& output();

    // SIGTERM, then SIGKILL after a second; waits for the end. Safe to call twice.
    void stop();

private:
    void readAvailable(int waitMilliseconds);

    pid_t pid_ = -1;
    int out_ = -1;
    std::string output_;
};

// The full path of a program found in PATH, or empty.
std::string findProgram(const std::string& name);

} // namespace pelu::test
