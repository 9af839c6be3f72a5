// Changing the user's setup: agents' hooks, opening at login, Claude's status line; and
// jumping to a session's terminal.
#include "bridge/HooksInstaller.h"
#include "bridge/SupportFolder.h"
#include "core/Analytics.h"
#include "core/Pelu.h"
#include "platform/Log.h"

namespace pelu::core {

using namespace bridge;

namespace {

// Changes settings that live outside Pelu: agents' hooks, Claude's status line and the login item.
// The methods share one pattern: make the change, announce how it went, then read the real state
// back instead of assuming that the change took hold. refreshSetup does that reading for all of
// them at once. Windows and voice access go through the shell's callbacks, and setupSnapshot
// gathers the current choices into one value.
std::string failureText(const HooksInstaller::Failure& failure) {
    if (failure.kind == HooksInstaller::Failure::Kind::notAnObject) {
        return "its settings file doesn't hold a JSON object, so I left it alone.";
    }
    return failure.message;
}

} // namespace

// The switch has no default, so a compiler can warn when a new agent lacks a hint. The empty
// string after it covers a value outside the enum.
std::string Pelu::hint(Agent agent) {
    switch (agent) {
    case Agent::claude:
    case Agent::copilot:
        return "New sessions will show up here.";
    case Agent::codex:
        return "Codex asks you to review new hooks once: run /hooks in Codex and trust Pelu's.";
    case Agent::gemini:
        return "Gemini can't be answered from outside, so Pelu tells you when it's waiting and "
               "takes you to it.";
    case Agent::cursor:
        return "Cursor runs its own approvals, so Pelu shows your chats and tells you when "
               "they're done.";
    }
    return {};
}

// Each callback in the shell may be left unset; the methods below test for it before calling.
void Pelu::setShell(PeluShell shell) {
    shell_ = std::move(shell);
}

void Pelu::openSettings() {
    if (shell_.openSettings) {
        shell_.openSettings();
    }
}

void Pelu::openOnboarding() {
    if (shell_.openOnboarding) {
        shell_.openOnboarding();
    }
}

// done gets an answer either way: without a shell callback it is told at once that access was not
// given. It must be callable, as it isn't tested here.
void Pelu::requestVoiceAccess(std::function<void(bool)> done) {
    if (shell_.requestVoiceAccess) {
        shell_.requestVoiceAccess(std::move(done));
    } else {
        done(false);
    }
}

// Reads the state anew from the installers and the system, so changes made outside Pelu show up
// too.
void Pelu::refreshSetup() {
    setConnected(scanConnectedAgents());
    setUsageWarningsOn(HooksInstaller(Agent::claude).hasOurStatusLine());
    setLaunchesAtLogin(services_.loginItemEnabled());
    refreshLocalBrain();
}

void Pelu::connect(Agent agent) {
    // The binary is put in place before the agent's settings are changed, so new hooks don't come
    // ahead of it.
    SupportFolder::installHookBinary();
    const std::string product(productName(agent));
    HooksInstaller::Result result = HooksInstaller(agent).install(now());
    // On failure the connected set stays as it was and no connection is counted; the user just
    // hears why.
    if (!result) {
        announce("Couldn't connect to " + product + ": " + failureText(result.error()),
                 OrbMood::alert);
        return;
    }
    setConnected(scanConnectedAgents());
    Analytics::track(UsageEvent::agentConnected(agent));
    // A successful install may come without a backup path, in which case the log says "none".
    const std::string backup = result.value() ? result.value()->string() : "none";
    qCInfo(platform::logAsks(), "connected to %s; backup at %s", rawValue(agent).data(),
           backup.c_str());
    announce("Connected to " + product + ". " + hint(agent), OrbMood::happy);
}

void Pelu::disconnect(Agent agent) {
    const std::string product(productName(agent));
    HooksInstaller installer(agent);
    // result carries the outcome of both steps. The status line is tried only if the hooks came
    // off, so a failure in the first step is the one reported and isn't overwritten by the second.
    HooksInstaller::Result result = installer.uninstall(now());
    // Claude's status line is Pelu's too: it goes with the hooks, giving back the user's own.
    if (result && agent == Agent::claude)
        result = installer.removeStatusLine(SupportFolder::statuslinePreviousFile(), now());
    // Read back before the failure check, so the switch shows the real state even when one of the
    // steps failed.
    if (agent == Agent::claude)
        setUsageWarningsOn(installer.hasOurStatusLine());
    if (!result) {
        announce("Couldn't disconnect from " + product + ": " + failureText(result.error()),
                 OrbMood::alert);
        return;
    }
    setConnected(scanConnectedAgents());
    Analytics::track(UsageEvent::agentDisconnected(agent));
    announce("Disconnected from " + product + ". Your other hooks are untouched.", OrbMood::idle);
}

void Pelu::setLaunchAtLogin(bool on) {
    Analytics::track(UsageEvent::settingChanged(SettingName::launchAtLogin, on));
    // An error_code is true when it holds an error, so the message appears only on failure.
    if (std::error_code error = services_.setLoginItem(on)) {
        announce("Couldn't change launch at login: " + error.message(), OrbMood::alert);
    }
    // Read back from the system in both cases: after a failed change the switch returns to what is
    // really set.
    setLaunchesAtLogin(services_.loginItemEnabled());
}

void Pelu::setUsageWarnings(bool on) {
    Analytics::track(UsageEvent::settingChanged(SettingName::usageWarnings, on));
    SupportFolder::installHookBinary();
    HooksInstaller claude(Agent::claude);
    const auto previous = SupportFolder::statuslinePreviousFile();
    // Both directions get the same file: it keeps the user's own status line while Pelu's is
    // installed, and removal restores it from there. Using different paths would lose the way
    // back.
    HooksInstaller::Result result =
        on ? claude.installStatusLine(previous, now()) : claude.removeStatusLine(previous, now());
    if (!result) {
        announce("Couldn't change usage warnings: " + failureText(result.error()), OrbMood::alert);
    } else if (on) {
        announce("I'll warn you at 80% and 95% of Claude's limits. Your status line looks the "
                 "same as before.",
                 OrbMood::happy);
    } else {
        announce("Usage warnings are off, and your status line is back as it was.", OrbMood::idle);
    }
    // Runs after success and failure alike, so the switch follows what the settings hold and not
    // what was asked for.
    setUsageWarningsOn(HooksInstaller(Agent::claude).hasOurStatusLine());
}

// Counted as a jump before it is tried, so failed ones are included. Success says nothing, as the
// user sees the terminal.
void Pelu::jump(const AgentSession& session) {
    Analytics::track(UsageEvent::sessionJumped(session.id.agent));
    const assistant::ActionResult result = services_.showSession(session);
    if (result.failed) {
        announce(result.text, OrbMood::alert);
    }
}

SetupSnapshot Pelu::setupSnapshot() const {
    SetupSnapshot s;
    s.agents = connected();
    // An avatar that was never set compares unequal to "cube", so it is reported as "pelu".
    s.character =
        Settings::get(Settings::avatar) == std::optional<std::string>("cube") ? "claude" : "pelu";
    // "on_device" needs both local mode and a ready server; local mode with the server down, or no
    // mode at all, is reported as "claude".
    s.brain = brainMode() == BrainMode::local && localBrainReady() ? "on_device" : "claude";
    s.heyPelu = heyPeluOn();
    s.sound = voiceOn();
    s.floating = Settings::get(Settings::orbVisible);
    s.autoAllow = autoApproveOn();
    s.nudges = nudgesOn();
    s.breaks = breaksOn();
    s.lunch = lunchOn();
    s.usageWarnings = usageWarningsOn();
    s.launchAtLogin = launchesAtLogin();
    return s;
}

} // namespace pelu::core
