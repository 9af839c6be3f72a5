#pragma once

#include <map>
#include <string>
#include <vector>

namespace pelu::test {

struct ProcessResult {
    int exitCode = -1; // -1 when it did not exit normally
    int signal = 0;    // the signal that ended it, if any
    std::string out, err;
};

enum class Environment { inherited, exactly };

// "KEY=value" strings for a child: this process's environment (when inherited) with `env`
// added or replaced, sorted by key.
std::vector<std::string> environmentStrings(const std::map<std::string, std::string>& env,
                                            Environment environment = Environment::inherited);

// Runs a program to the end with the given standard input, collecting both outputs. The
// environment is this process's with `env` added or replaced, or `env` alone. Blocking: call it
// off the main thread when the main loop must keep serving.
ProcessResult runProcess(const std::string& path, const std::vector<std::string>& args,
                         const std::string& input = {},
                         const std::map<std::string, std::string>& env = {},
                         Environment environment = Environment::inherited);

} // namespace pelu::test
