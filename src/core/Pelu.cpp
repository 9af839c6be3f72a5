#include "core/Pelu.h"

#include "assistant/DesktopActions.h"
#include "assistant/Keychain.h"
#include "assistant/LocalBrain.h"
#include "bridge/HooksInstaller.h"
#include "bridge/SupportFolder.h"
#include "core/Analytics.h"
#include "core/LoginItem.h"
#include "platform/IdleTime.h"

#include <cstdlib>
#include <random>

namespace pelu::core {

using namespace bridge;

namespace {

// Stores a value and reports whether it changed.
template <class T> bool store(T& field, T value) {
    if (field == value) {
        return false;
    }
    field = std::move(value);
    return true;
}

std::string homeFolder() {
    const char* home = std::getenv("HOME");
    return home ? home : "";
}

} // namespace

Pelu::Pelu(PeluServices services, QObject* parent)
    : QObject(parent), services_(std::move(services)) {
    if (!services_.now) {
        services_.now = bridge::wallNow;
    }
    if (!services_.readAPIKey) {
        services_.readAPIKey = [this](std::function<void(std::optional<std::string>)> done) {
            assistant::Keychain::readAPIKey(this, std::move(done));
        };
    }
    if (!services_.localBrainAvailable) {
        services_.localBrainAvailable = assistant::LocalBrain::isAvailable;
    }
    if (!services_.loginItemEnabled) {
        services_.loginItemEnabled = [] { return LoginItem().isEnabled(); };
    }
    if (!services_.setLoginItem) {
        services_.setLoginItem = [](bool on) {
            LoginItem item;
            return on ? item.enable() : item.disable();
        };
    }
    if (!services_.idleSeconds) {
        services_.idleSeconds = platform::idleSeconds;
    }
    if (!services_.calendar) {
        services_.calendar = [] { return Calendar::current(); };
    }
    if (!services_.showSession) {
        services_.showSession = assistant::DesktopActions::showSession;
    }
    if (!services_.randomIndex) {
        services_.randomIndex = [](size_t count) {
            static std::random_device source;
            return std::uniform_int_distribution<size_t>(0, count - 1)(source);
        };
    }

    connected_ = scanConnectedAgents();
    launchesAtLogin_ = services_.loginItemEnabled();
    projectsFolder_ =
        assistant::DesktopActions::projectsFolder(Settings::get(Settings::projectsFolder));
    usageWarningsOn_ = HooksInstaller(Agent::claude).hasOurStatusLine();
    localBrainReady_ = services_.localBrainAvailable();
    memory_ = assistant::Memory::load(memoryFile(), now(), &memorySavable_);
}

Pelu::~Pelu() = default;

std::filesystem::path Pelu::memoryFile() {
    return SupportFolder::memoryFile();
}

// --- state

void Pelu::setBoard(SessionBoard board) {
    const BoardChange change = board.changeFrom(board_);
    if (change.empty()) {
        return;
    }
    board_ = std::move(board);
    attention_.reset(board_);
    emit boardChanged(change);
}

void Pelu::mutateBoard(const std::function<BoardChange(SessionBoard&)>& mutate) {
    const BoardChange change = mutate(board_);
    attention_.update(board_, change);
    emit boardChanged(change);
}

void Pelu::setAsks(AskQueue asks) {
    asks_ = std::move(asks);
    asksMutated();
}

void Pelu::asksMutated() {
    const QUuid front = asks_.empty() ? QUuid() : asks_.front().id;
    if (front != frontID_) {
        frontID_ = front;
        frontSince_ = now();
    }
    emit asksChanged();
}

void Pelu::setAnnouncement(std::optional<Announcement> announcement) {
    if (store(announcement_, std::move(announcement))) {
        emit announcementChanged();
    }
}

void Pelu::announce(const std::string& text, OrbMood mood) {
    setAnnouncement(Announcement{QUuid::createUuid(), Bubble{text, mood}});
}

void Pelu::setListening(bool value) {
    if (store(listening_, value)) {
        emit listeningChanged(value);
    }
}

void Pelu::setHeard(std::string value) {
    if (store(heard_, std::move(value))) {
        emit heardChanged();
    }
}

void Pelu::setFnReady(bool value) {
    if (store(fnReady_, value)) {
        emit fnReadyChanged(value);
    }
}

void Pelu::setFnMissing(bool value) {
    if (store(fnMissing_, value)) {
        emit fnMissingChanged(value);
    }
}

// --- settings

void Pelu::setSwitch(bool& field, bool value, void (Pelu::*changed)(bool),
                     const Settings::Switch& setting) {
    if (store(field, value)) {
        emit(this->*changed)(value);
    }
    Settings::set(setting, value);
    if (setting.reportedAs) {
        Analytics::track(UsageEvent::settingChanged(*setting.reportedAs, value));
    }
}

void Pelu::setVoiceOn(bool value) {
    setSwitch(voiceOn_, value, &Pelu::voiceOnChanged, Settings::voiceOn);
}
void Pelu::setAutoApproveOn(bool value) {
    setSwitch(autoApproveOn_, value, &Pelu::autoApproveOnChanged, Settings::autoApproveOn);
}
void Pelu::setHeyPeluOn(bool value) {
    setSwitch(heyPeluOn_, value, &Pelu::heyPeluOnChanged, Settings::heyPeluOn);
    if (shell_.onHeyPeluChange) {
        shell_.onHeyPeluChange(value);
    }
}
void Pelu::setNudgesOn(bool value) {
    setSwitch(nudgesOn_, value, &Pelu::nudgesOnChanged, Settings::nudgesOn);
}
void Pelu::setBriefOn(bool value) {
    setSwitch(briefOn_, value, &Pelu::briefOnChanged, Settings::briefOn);
}
void Pelu::setTypingOn(bool value) {
    setSwitch(typingOn_, value, &Pelu::typingOnChanged, Settings::typingOn);
}
void Pelu::setBreaksOn(bool value) {
    setSwitch(breaksOn_, value, &Pelu::breaksOnChanged, Settings::breaksOn);
}
void Pelu::setLunchOn(bool value) {
    setSwitch(lunchOn_, value, &Pelu::lunchOnChanged, Settings::lunchOn);
}

void Pelu::setBreakMinutes(long long value) {
    if (store(breakMinutes_, value)) {
        emit breakMinutesChanged(value);
    }
    Settings::set(Settings::breakMinutes, value);
}

void Pelu::setLunchMinute(long long value) {
    if (store(lunchMinute_, value)) {
        emit lunchMinuteChanged(value);
    }
    Settings::set(Settings::lunchMinute, value);
    lunch().minute = static_cast<int>(value);
}

DailyReminder& Pelu::lunch() {
    if (!lunch_) {
        lunch_ =
            DailyReminder{static_cast<int>(lunchMinute_), Settings::get(Settings::lunchLastDay)};
    }
    return *lunch_;
}

void Pelu::setVoiceID(std::optional<std::string> value) {
    if (store(voiceID_, value)) {
        emit voiceIDChanged();
    }
    Settings::set(Settings::voiceID, std::move(value));
}

void Pelu::setVoiceRate(double value) {
    if (store(voiceRate_, value)) {
        emit voiceRateChanged(value);
    }
    Settings::set(Settings::voiceRate, value);
}

void Pelu::setBrainMode(BrainMode value) {
    if (store(brainMode_, std::optional(value))) {
        emit brainModeChanged();
    }
    Settings::set(Settings::brainMode, std::string(rawValue(value)));
}

// --- setup state

void Pelu::setConnected(std::set<Agent> value) {
    if (store(connected_, std::move(value))) {
        emit connectedChanged();
    }
}

void Pelu::setLaunchesAtLogin(bool value) {
    if (store(launchesAtLogin_, value)) {
        emit launchesAtLoginChanged(value);
    }
}

void Pelu::setProjectsFolder(std::string value) {
    if (store(projectsFolder_, std::move(value))) {
        emit projectsFolderChanged();
    }
}

void Pelu::setUsageWarningsOn(bool value) {
    if (store(usageWarningsOn_, value)) {
        emit usageWarningsOnChanged(value);
    }
}

std::set<Agent> Pelu::scanConnectedAgents() {
    std::set<Agent> agents;
    for (Agent agent : allAgents) {
        HooksInstaller installer(agent);
        auto config = installer.readConfig();
        if (!config) {
            continue;
        }
        const HooksInstaller::Layout& layout = HooksInstaller::layout(agent);
        const size_t expected = layout.events.size() + (layout.permissionEvent ? 1 : 0);
        if (HooksInstaller::installedCommands(config.value()).size() == expected) {
            agents.insert(agent);
        }
    }
    return agents;
}

void Pelu::learnProjectsFolder(const std::string& cwd) {
    if (Settings::get(Settings::projectsFolder) || cwd.empty()) {
        return;
    }
    std::string folder = cwd;
    while (folder.size() > 1 && folder.back() == '/') {
        folder.pop_back();
    }
    const std::string parent = std::filesystem::path(folder).parent_path().string();
    if (parent == homeFolder() || parent == "/" || parent.empty()) {
        return;
    }
    Settings::set(Settings::projectsFolder, parent);
    setProjectsFolder(parent);
}

// --- brain

void Pelu::setHasAPIKey(bool value) {
    if (store(hasAPIKey_, value)) {
        emit hasAPIKeyChanged(value);
    }
}

void Pelu::setSavingAPIKey(bool value) {
    if (store(savingAPIKey_, value)) {
        emit savingAPIKeyChanged(value);
    }
}

void Pelu::setLocalBrainReady(bool value) {
    if (store(localBrainReady_, value)) {
        emit localBrainReadyChanged(value);
    }
}

void Pelu::setThinking(bool value) {
    if (store(thinking_, value)) {
        emit thinkingChanged(value);
    }
}

void Pelu::setMemory(assistant::Memory value) {
    if (store(memory_, std::move(value))) {
        emit memoryChanged();
    }
    if (memorySavable_) {
        memory_.save(memoryFile());
    }
}

bool Pelu::brainReady() const {
    if (brainMode_ == BrainMode::local) {
        return localBrainReady_;
    }
    if (brainMode_ == BrainMode::claude) {
        return hasAPIKey_;
    }
    return false;
}

void Pelu::refreshLocalBrain() {
    setLocalBrainReady(services_.localBrainAvailable());
}

} // namespace pelu::core
