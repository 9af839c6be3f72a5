#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace pelu::assistant {

// A program to start and its arguments, each passed as it stands: never through a shell.
struct Command {
    std::string program;
    std::vector<std::string> arguments;
    std::optional<std::filesystem::path> workingDirectory;

    bool operator==(const Command&) const = default;
};

// The commands that open a terminal running Claude in a project, and that bring a session's
// terminal, tab or pane to the front. Pure functions of their arguments.
namespace TerminalScript {

// `terminal` started in `folder`, running "claude" and, when the prompt trimmed is not empty
// and does not begin with "-", "--" and the prompt.
Command newWindow(const std::filesystem::path& folder, const std::optional<std::string>& prompt,
                  const std::string& terminal);

} // namespace TerminalScript
} // namespace pelu::assistant
