#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pelu::assistant {

// A program to start and its arguments, each passed as it stands: never through a shell.
struct Command {
    std::string program;
    std::vector<std::string> arguments;
    std::optional<std::filesystem::path> workingDirectory;
    // Set for the program on top of the app's own environment.
    std::vector<std::pair<std::string, std::string>> environment;

    bool operator==(const Command&) const = default;
};

// The commands that open a terminal running Claude in a project, and that bring a session's
// terminal, tab or pane to the front. Pure functions of their arguments.
namespace TerminalScript {

// `terminal` started in `folder`, running "claude" and, when the prompt trimmed is not empty
// and does not begin with "-", "--" and the prompt.
Command newWindow(const std::filesystem::path& folder, const std::optional<std::string>& prompt,
                  const std::string& terminal);

// A tmux client: the terminal a user sees a tmux session in.
struct TmuxClient {
    long long pid = 0;
    std::string tty; // "/dev/pts/4"

    bool operator==(const TmuxClient&) const = default;
};

// tmux on the server at `socket`, listing the clients attached to the session of `pane` (every
// client of the server when there is no pane), one per line in tmuxClientFormat.
Command tmuxListClients(const std::string& socket, const std::optional<std::string>& pane);
inline constexpr std::string_view tmuxClientFormat =
    "#{client_activity} #{client_pid} #{client_tty}";

// The client most recently active in what tmuxListClients printed; lines that are not
// "<digits> <digits> /dev/<name>" are skipped.
std::optional<TmuxClient> latestTmuxClient(std::string_view listed);

// tmux commands, in order, that select the pane's window and the pane, then, with a client,
// switch that client to the pane's session.
std::vector<Command> tmuxShowPane(const std::string& socket, const std::string& pane,
                                  const std::optional<std::string>& clientTty);

// kitty's remote control at `listenOn` focusing its window `windowId`.
Command kittyFocusWindow(const std::string& listenOn, const std::string& windowId);

// WezTerm's command line activating pane `paneId`, on the WezTerm behind `socket` when given.
Command weztermActivatePane(const std::string& paneId, const std::optional<std::string>& socket);

} // namespace TerminalScript
} // namespace pelu::assistant
