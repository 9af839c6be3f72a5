#include "assistant/TerminalScript.h"

#include <QString>
#include <charconv>

namespace pelu::assistant::TerminalScript {

Command newWindow(const std::filesystem::path& folder, const std::optional<std::string>& prompt,
                  const std::string& terminal) {
    Command command{terminal, {"-e", "claude"}, folder};
    // A prompt beginning with "-" would read as one of claude's options: it is left out.
    const std::string trimmed =
        prompt ? QString::fromStdString(*prompt).trimmed().toStdString() : std::string();
    if (!trimmed.empty() && trimmed.front() != '-') {
        command.arguments.insert(command.arguments.end(), {"--", trimmed});
    }
    return command;
}

namespace {

bool parseNumber(std::string_view text, long long& number) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    return !text.empty() && error == std::errc() && end == text.data() + text.size();
}

// "/dev/pts/4", "/dev/tty2": letters, digits and "/" after "/dev/", never "..".
bool isDevicePath(std::string_view path) {
    constexpr std::string_view dev = "/dev/";
    if (!path.starts_with(dev) || path.size() == dev.size() ||
        path.find("..") != std::string_view::npos) {
        return false;
    }
    for (char c : path.substr(dev.size())) {
        const bool allowed =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/';
        if (!allowed) {
            return false;
        }
    }
    return true;
}

Command tmux(const std::string& socket, std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), {"-S", socket});
    return {"tmux", std::move(arguments), std::nullopt, {}};
}

} // namespace

Command tmuxListClients(const std::string& socket, const std::optional<std::string>& pane) {
    std::vector<std::string> arguments{"list-clients"};
    if (pane) {
        arguments.insert(arguments.end(), {"-t", *pane});
    }
    arguments.insert(arguments.end(), {"-F", std::string(tmuxClientFormat)});
    return tmux(socket, std::move(arguments));
}

std::optional<TmuxClient> latestTmuxClient(std::string_view listed) {
    std::optional<TmuxClient> latest;
    long long latestActivity = -1;
    while (!listed.empty()) {
        const std::size_t newline = listed.find('\n');
        const std::string_view line = listed.substr(0, newline);
        listed.remove_prefix(newline == std::string_view::npos ? listed.size() : newline + 1);

        const std::size_t first = line.find(' ');
        const std::size_t second =
            first == std::string_view::npos ? first : line.find(' ', first + 1);
        if (second == std::string_view::npos) {
            continue;
        }
        long long activity = 0;
        long long pid = 0;
        const std::string_view tty = line.substr(second + 1);
        if (!parseNumber(line.substr(0, first), activity) ||
            !parseNumber(line.substr(first + 1, second - first - 1), pid) || pid <= 0 ||
            !isDevicePath(tty)) {
            continue;
        }
        if (activity > latestActivity) {
            latestActivity = activity;
            latest = TmuxClient{pid, std::string(tty)};
        }
    }
    return latest;
}

std::vector<Command> tmuxShowPane(const std::string& socket, const std::string& pane,
                                  const std::optional<std::string>& clientTty) {
    std::vector<Command> commands{tmux(socket, {"select-window", "-t", pane}),
                                  tmux(socket, {"select-pane", "-t", pane})};
    if (clientTty) {
        commands.push_back(tmux(socket, {"switch-client", "-c", *clientTty, "-t", pane}));
    }
    return commands;
}

Command kittyFocusWindow(const std::string& listenOn, const std::string& windowId) {
    return {"kitty",
            {"@", "--to", listenOn, "focus-window", "--match", "id:" + windowId},
            std::nullopt,
            {}};
}

Command weztermActivatePane(const std::string& paneId, const std::optional<std::string>& socket) {
    Command command{"wezterm", {"cli", "activate-pane", "--pane-id", paneId}, std::nullopt, {}};
    if (socket) {
        command.environment.emplace_back("WEZTERM_UNIX_SOCKET", *socket);
    }
    return command;
}

} // namespace pelu::assistant::TerminalScript
