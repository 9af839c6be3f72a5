// Bringing a coding session's terminal to the front: its tmux pane, its kitty or WezTerm pane,
// and the terminal's window through the window manager.
#include "assistant/DesktopActions.h"
#include "assistant/TerminalAddress.h"
#include "assistant/TerminalScript.h"
#include "hook/TerminalInfo.h"
#include "platform/AppIdentity.h"
#include "platform/Log.h"
#include "platform/ProcessTree.h"
#include "platform/X11Activation.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <charconv>
#include <cstdint>

namespace pelu::assistant::DesktopActions {

namespace {

namespace x11 = platform::x11;
using bridge::TerminalLocation;

// tmux, kitty and WezTerm answer at once; one that doesn't is not waited for.
constexpr int commandMilliseconds = 2000;

struct Ran {
    bool started = false;
    bool succeeded = false;
    std::string output;
};

Ran run(const Command& command) {
    QProcess process;
    process.setProgram(QString::fromStdString(command.program));
    QStringList arguments;
    for (const std::string& argument : command.arguments) {
        arguments.append(QString::fromStdString(argument));
    }
    process.setArguments(arguments);
    if (!command.environment.empty()) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const auto& [name, value] : command.environment) {
            environment.insert(QString::fromStdString(name), QString::fromStdString(value));
        }
        process.setProcessEnvironment(environment);
    }
    process.setStandardInputFile(QProcess::nullDevice());
    process.start();
    Ran ran;
    ran.started = process.waitForStarted(commandMilliseconds);
    if (!ran.started) {
        return ran;
    }
    if (!process.waitForFinished(commandMilliseconds)) {
        process.kill();
        process.waitForFinished();
        qCWarning(platform::logActions) << command.program.c_str() << "did not answer in time";
        return ran;
    }
    ran.succeeded = process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    ran.output = process.readAllStandardOutput().toStdString();
    if (!ran.succeeded) {
        qCWarning(platform::logActions)
            << command.program.c_str() << "failed:"
            << platform::escapedForLog(QString::fromLocal8Bit(process.readAllStandardError()));
    }
    return ran;
}

bool raise(std::optional<x11::WindowId> window) {
    return window && x11::activateWindow(*window);
}

// The terminal window WINDOWID named, when it is still there. X window ids have 32 bits.
bool raiseNamedWindow(const TerminalLocation& terminal) {
    if (!terminal.windowId) {
        return false;
    }
    const std::string& digits = *terminal.windowId;
    std::uint32_t window = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), window);
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) {
        return false;
    }
    return raise(x11::managedWindowHolding(window));
}

// The window of the terminal whose tty this is: the processes on it and their parents.
bool raiseWindowOnTty(const std::string& tty) {
    return raise(x11::windowOfProcesses(platform::processes::onTerminalWithParents(tty)));
}

// Whether `check` lets an address the hook sent be handed on; one it doesn't is logged, so
// that a click that falls back to the window can be told apart from a terminal that refused.
bool usable(bool (*check)(std::string_view), const std::string& address, const char* what) {
    if (check(address)) {
        return true;
    }
    qCWarning(platform::logActions).noquote()
        << what << platform::privateValue(address)
        << "isn't used: it is gone, another user's, Pelu's own or off this computer";
    return false;
}

// Selects the pane in tmux and switches the client most recently used to it, then raises that
// client's terminal. False when tmux can't be asked or no client shows the server, so that the
// session's other traces are tried.
bool showTmuxPane(const TerminalLocation& terminal) {
    if (!terminal.tmuxSocket || !terminal.tmuxPane || !hook::isTmuxPane(*terminal.tmuxPane) ||
        !usable(TerminalAddress::isUsableTmuxSocket, *terminal.tmuxSocket, "tmux's socket")) {
        return false;
    }
    const std::string& socket = *terminal.tmuxSocket;
    const std::string& pane = *terminal.tmuxPane;
    const Ran attached = run(TerminalScript::tmuxListClients(socket, pane));
    if (!attached.succeeded) {
        return false; // the server or the pane is gone
    }
    std::optional<TerminalScript::TmuxClient> client =
        TerminalScript::latestTmuxClient(attached.output);
    if (!client) {
        const Ran any = run(TerminalScript::tmuxListClients(socket, std::nullopt));
        client = TerminalScript::latestTmuxClient(any.output);
    }
    for (const Command& command : TerminalScript::tmuxShowPane(
             socket, pane, client ? std::optional<std::string>(client->tty) : std::nullopt)) {
        run(command);
    }
    if (!client) {
        return false;
    }
    if (!raise(x11::windowOfProcesses(platform::processes::withParents(client->pid)))) {
        raiseWindowOnTty(client->tty);
    }
    return true;
}

// kitty's or WezTerm's own remote control for the session's pane, and what to say when the
// terminal refuses it.
struct RemoteControl {
    Command command;
    std::string refused;
};

// Nothing when the session has no such pane or its address is not usable: kitty's window is
// only reached through its address, and a WezTerm pane's number only means something on the
// socket it came with.
std::optional<RemoteControl> remoteControl(const TerminalLocation& terminal) {
    if (terminal.kittyWindow && terminal.kittyListenOn &&
        usable(TerminalAddress::isUsableKittyAddress, *terminal.kittyListenOn, "kitty's address")) {
        return RemoteControl{
            TerminalScript::kittyFocusWindow(*terminal.kittyListenOn, *terminal.kittyWindow),
            "kitty blocked me. Allow Pelu with allow_remote_control and listen_on in kitty.conf."};
    }
    if (terminal.weztermPane &&
        (!terminal.weztermSocket || usable(TerminalAddress::isUsableWeztermSocket,
                                           *terminal.weztermSocket, "WezTerm's socket"))) {
        return RemoteControl{
            TerminalScript::weztermActivatePane(*terminal.weztermPane, terminal.weztermSocket),
            "WezTerm blocked me. Allow Pelu to reach it through wezterm cli and its socket."};
    }
    return std::nullopt;
}

} // namespace

ActionResult showSession(const bridge::AgentSession& session) {
    if (!session.terminal) {
        return {"I don't know where " + session.project +
                    " is running yet. Its next event will tell me.",
                true};
    }
    const TerminalLocation& terminal = *session.terminal;
    const ActionResult shown{"Showing " + session.project + ".", false};

    if (showTmuxPane(terminal)) {
        return shown;
    }
    // A terminal program that isn't installed leaves the window to try.
    if (const std::optional<RemoteControl> remote = remoteControl(terminal)) {
        if (const Ran ran = run(remote->command); ran.started) {
            if (!ran.succeeded) {
                return {remote->refused, true};
            }
            if (!raiseNamedWindow(terminal) && terminal.tty) {
                raiseWindowOnTty(*terminal.tty);
            }
            return shown;
        }
    }
    if (raiseNamedWindow(terminal) || (terminal.tty && raiseWindowOnTty(*terminal.tty))) {
        return shown;
    }
    if (terminal.appBundleID) {
        const platform::AppIdentity app = platform::AppIdentity::of(*terminal.appBundleID);
        if (raise(x11::windowOfClass(app.windowClasses)) ||
            (app.command &&
             raise(x11::windowOfProcesses(platform::processes::named(*app.command))))) {
            return {"Switched to " + app.name.value_or("its app") + " for " + session.project + ".",
                    false};
        }
    }
    return {session.project + "'s app isn't running anymore.", true};
}

} // namespace pelu::assistant::DesktopActions
