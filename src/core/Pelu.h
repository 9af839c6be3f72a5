#pragma once

#include "assistant/ActionResult.h"
#include "assistant/BrainReply.h"
#include "assistant/ToolBudget.h"
#include "assistant/ToolRequest.h"
#include "assistant/Memory.h"
#include "assistant/VoiceCommand.h"
#include "bridge/AttentionOrder.h"
#include "bridge/Calendar.h"
#include "bridge/Choice.h"
#include "bridge/HookEnvelope.h"
#include "bridge/Json.h"
#include "bridge/PermissionReply.h"
#include "bridge/SessionBoard.h"
#include "bridge/UsageMeter.h"
#include "core/Analytics.h"
#include "core/BrainMode.h"
#include "core/BreakTimer.h"
#include "core/DailyReminder.h"
#include "core/Nudger.h"
#include "core/PermissionAsk.h"
#include "core/Settings.h"
#include "core/UsageEvent.h"

#include <QObject>
#include <QUuid>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace pelu::platform {
class SpeechSynthesizer;
struct SpeechVoice;
} // namespace pelu::platform

namespace pelu::core {

class CloudClient;

// A sentence shown beside the orb, with the mood the orb shows it in.
struct Bubble {
    std::string text;
    bridge::OrbMood mood = bridge::OrbMood::idle;
    bool operator==(const Bubble&) const = default;
};

// What the orb says now. Every announcement has a fresh id, so the same words show again.
struct Announcement {
    QUuid id = QUuid::createUuid();
    Bubble bubble;
    bool operator==(const Announcement&) const = default;
};

// What the model needs from the system. The defaults are the real services; tests replace the
// clock, the speech output and the queries.
struct PeluServices {
    std::shared_ptr<platform::SpeechSynthesizer> synthesizer; // none: nothing is spoken
    bridge::WallClock now = bridge::wallNow;
    // The cloud brain's key as stored, handed to `done` on the main thread once the keyring
    // answers (or at once); never after the model is gone.
    std::function<void(std::function<void(std::optional<std::string>)> done)> readAPIKey;
    std::function<bool()> localBrainAvailable;
    // Opening at login: its status, and switching it (the error says why it failed).
    std::function<bool()> loginItemEnabled;
    std::function<std::error_code(bool on)> setLoginItem;
    // Seconds since the user's last input.
    std::function<double()> idleSeconds;
    // The user's calendar now: time zone and locale.
    std::function<bridge::Calendar()> calendar;
    // Brings a session's terminal to the front: a text, and whether it failed.
    std::function<assistant::ActionResult(const bridge::AgentSession&)> showSession;
    // A uniformly random index below the count, from a secure source.
    std::function<size_t(size_t count)> randomIndex;
    // How long one request to the cloud brain may take, from sending to the last byte.
    std::chrono::milliseconds cloudTimeout = std::chrono::seconds(60);
};

// What the application shell does for the model: open its windows, ask for voice access, and
// follow the wake-phrase setting. Until the shell sets them, each does nothing (voice access is
// refused).
struct PeluShell {
    // Runs after every assignment of heyPeluOn, with the new value, also when it is unchanged.
    std::function<void(bool on)> onHeyPeluChange = [](bool) {};
    std::function<void()> openSettings = [] {};
    std::function<void()> openOnboarding = [] {};
    // Asks for voice access and hands the answer to `done`.
    std::function<void(std::function<void(bool)> done)> requestVoiceAccess =
        [](std::function<void(bool)> done) { done(false); };
};

// The one central model: the session board, the pending asks, what the orb says, every
// setting with its user default, the setup state, the brain's state and memory, and the state
// of the routines. Lives on the main thread for the whole process.
//
// Observed properties report a change through their signal only when the value changes; the
// work after setting a value (writing its user default, counting the change, a callback) runs
// on every assignment.
class Pelu : public QObject {
    Q_OBJECT
public:
    explicit Pelu(PeluServices services = {}, QObject* parent = nullptr);
    ~Pelu() override;

    // --- state
    const bridge::SessionBoard& board() const { return board_; }
    void setBoard(bridge::SessionBoard board);
    // The board's sessions in attention order, with its counts and mood: kept in step with
    // every change, so reading it costs no sort.
    const bridge::AttentionOrder& attention() const { return attention_; }
    const AskQueue& asks() const { return asks_; }
    void setAsks(AskQueue asks);
    const std::optional<Announcement>& announcement() const { return announcement_; }
    void setAnnouncement(std::optional<Announcement> announcement);
    // A new announcement with a fresh id.
    void announce(const std::string& text, bridge::OrbMood mood);

    bool listening() const { return listening_; }
    void setListening(bool value);
    const std::string& heard() const { return heard_; }
    void setHeard(std::string value);
    bool fnReady() const { return fnReady_; }
    void setFnReady(bool value);
    // The keyboards can be read but none sends fn: there is nothing to grant, and the hot keys
    // stand in for it.
    bool fnMissing() const { return fnMissing_; }
    void setFnMissing(bool value);

    // --- settings kept in the user defaults
    bool voiceOn() const { return voiceOn_; }
    void setVoiceOn(bool value);
    bool autoApproveOn() const { return autoApproveOn_; }
    void setAutoApproveOn(bool value);
    bool heyPeluOn() const { return heyPeluOn_; }
    void setHeyPeluOn(bool value);
    bool nudgesOn() const { return nudgesOn_; }
    void setNudgesOn(bool value);
    bool briefOn() const { return briefOn_; }
    void setBriefOn(bool value);
    bool typingOn() const { return typingOn_; }
    void setTypingOn(bool value);
    bool breaksOn() const { return breaksOn_; }
    void setBreaksOn(bool value);
    bool lunchOn() const { return lunchOn_; }
    void setLunchOn(bool value);
    long long breakMinutes() const { return breakMinutes_; }
    void setBreakMinutes(long long value);
    long long lunchMinute() const { return lunchMinute_; }
    void setLunchMinute(long long value);
    const std::optional<std::string>& voiceID() const { return voiceID_; }
    void setVoiceID(std::optional<std::string> value);
    double voiceRate() const { return voiceRate_; }
    void setVoiceRate(double value);
    // None while the stored mode is one this version doesn't know: no brain answers then.
    std::optional<BrainMode> brainMode() const { return brainMode_; }
    void setBrainMode(BrainMode value);

    // --- what the application shell does, set once it is up
    void setShell(PeluShell shell);
    void openSettings();
    void openOnboarding();
    void requestVoiceAccess(std::function<void(bool)> done);

    // --- setup state
    const std::set<bridge::Agent>& connected() const { return connected_; }
    void setConnected(std::set<bridge::Agent> value);
    bool launchesAtLogin() const { return launchesAtLogin_; }
    void setLaunchesAtLogin(bool value);
    const std::string& projectsFolder() const { return projectsFolder_; }
    void setProjectsFolder(std::string value);
    bool usageWarningsOn() const { return usageWarningsOn_; }
    void setUsageWarningsOn(bool value);

    // --- brain
    bool hasAPIKey() const { return hasAPIKey_; }
    void setHasAPIKey(bool value);
    // Looks the key up in the keyring and sets hasAPIKey from the answer, then runs `then`. The
    // app asks once it serves the agents: the keyring may take long (its unlock prompt waits on
    // the user). An answer that comes after a key was saved since it was asked is set aside.
    void lookUpAPIKey(std::function<void()> then = {});
    // A key is on its way to the keyring (or its removal is), from setAPIKey until the keyring
    // has answered.
    bool savingAPIKey() const { return savingAPIKey_; }
    bool localBrainReady() const { return localBrainReady_; }
    void setLocalBrainReady(bool value);
    bool thinking() const { return thinking_; }
    void setThinking(bool value);
    const assistant::Memory& memory() const { return memory_; }
    void setMemory(assistant::Memory value);
    bool brainReady() const;
    void refreshLocalBrain();
    // The on-device brain's model server as set now: its address (up to and including "/v1")
    // and the model it runs.
    std::string localBrainURL() const;
    std::string localBrainModel() const;
    // One sentence saying why the on-device brain can't answer now, read afresh; absent when it
    // can. It may run ahead of localBrainReady, which follows the probes.
    std::optional<std::string> localBrainUnavailableReason() const;
    // Asks the on-device brain's server now, brings localBrainReady up to date, then runs `done`:
    // always later on the main thread, and never once the model is gone.
    void checkLocalBrain(std::function<void()> done);

    // --- the brain: one question, from the listener's unclear speech or the morning brief
    // Chooses the brain and starts one task that answers, or says at once why it can't.
    // `tools` absent lets the question's words choose the tools; otherwise only the ones named.
    void think(const std::string& question, const std::string& greeting = {},
               std::optional<std::set<std::string>> tools = std::nullopt);
    // Stores the cloud brain's key, or removes it when the text is blank; what came of it is
    // said once the keyring has answered. A key given while one is being saved is saved next.
    void setAPIKey(const std::string& key);
    // What both brains are told about the sessions, the asks, the time and the remembered facts.
    std::string brainContext() const;
    std::string askLine(const PermissionAsk& ask) const;
    // The on-device start and its task.
    void startThinking(const std::string& question, const std::string& greeting,
                       std::optional<std::set<std::string>> tools);
    void askLocal(const std::string& question, std::optional<std::set<std::string>> tools,
                  const Analytics::AITrace& trace);
    // The cloud loop, and its one kind of request.
    void askClaude(std::vector<bridge::Json> messages, const std::string& key,
                   std::optional<std::set<std::string>> allowedTools, const Analytics::AITrace& trace,
                   const std::string& question, std::shared_ptr<assistant::ToolBudget> budget);
    void sendMessages(std::optional<std::string> body, const std::string& key,
                      const Analytics::AITrace& trace, std::function<void(assistant::BrainReply)> done);
    // Runs one tool a brain asked for; answers through `done` on the main thread.
    void performTool(const assistant::ToolRequest& request, assistant::ActionDone done);
    // An on-device tool call: checked against the question's budget, run, and reported.
    void runTool(const std::string& name, const std::map<std::string, std::string>& arguments,
                 std::shared_ptr<assistant::ToolBudget> budget, const Analytics::AITrace& trace,
                 std::function<void(std::string)> done);
    // What follows every tool call that ran: its "$ai_span" event (name, time and failed flag
    // only), a log line keeping the result private, and the result shown with the mood busy, or
    // alert when it failed. Nothing is spoken.
    void reportTool(const std::string& name, const assistant::ActionResult& result,
                    double seconds, const Analytics::AITrace& trace);

    // --- routines' plain state
    const bridge::UsageMeter& usageMeter() const { return usageMeter_; }
    const BreakTimer& breakTimer() const { return breakTimer_; }
    const Nudger& nudger() const { return nudger_; }
    // The lunch reminder, built on first use from "lunchMinute" and "lunchLastDay".
    DailyReminder& lunch();

    // Agents whose configuration holds exactly our full set of hook entries.
    static std::set<bridge::Agent> scanConnectedAgents();
    // Remembers the parent of a session's folder as the projects folder, once.
    void learnProjectsFolder(const std::string& cwd);
    static std::filesystem::path memoryFile();

    // --- hook events
    void handle(const bridge::HookEnvelope& envelope);
    void summarizeTurn(const std::string& project, const std::string& lastMessage);
    // One line about a finished turn, written by the ready brain from the agent's last
    // message, else project + " is done."; shown, and spoken while the voice is on.
    void summarizeSession(const std::string& project, const std::string& lastMessage,
                          const Analytics::AITrace& trace);

    // --- permission asks
    void receiveAsk(const bridge::HookEnvelope& envelope,
                    std::shared_ptr<bridge::PermissionReply> reply);
    void answer(const PermissionAsk& ask, const bridge::Choice& choice, AnswerSource source);
    void leaveToTerminal(const PermissionAsk& ask);
    bool answerFrontAsk(const bridge::Choice& choice, AnswerSource source);
    void removeAsk(const PermissionAsk& ask);
    static std::string phrase(const bridge::ToolCall& tool);
    // The front ask may be answered by key or voice only this long after it became the front.
    static constexpr double frontAskGuardSeconds = 0.7;

    // --- voice commands and the status report
    void handleVoiceCommand(assistant::VoiceCommand command, bool wakeWord);
    std::string statusReport() const;
    static std::string statusSentence(const bridge::AgentSession& session, bool showAgent);
    static std::string workingSentence(const bridge::ToolCall& lastTool,
                                       const std::string& subject);

    // --- plan usage warnings
    void checkUsage(const bridge::UsageReading& reading);

    // The setup of this moment, reported once per launch with "app_opened". No side effects.
    SetupSnapshot setupSnapshot() const;

    // --- routines: nudges, breaks and lunch, every 20 s
    void tick(bridge::TimePoint at);
    // The morning brief, when it is due: may be called often (at launch and on every wake).
    // Asks the brain once a day from 06:00, while a brain is ready and no question is open.
    void morningBrief(bridge::TimePoint now);
    void checkBreak(bridge::TimePoint at, double idleSeconds);
    void checkLunch(bridge::TimePoint at);
    static const std::vector<std::string>& breakLines();
    static const std::vector<std::string>& lunchLines();

    // --- setup and session actions
    void refreshSetup();
    void connect(bridge::Agent agent);
    void disconnect(bridge::Agent agent);
    // QObject's own stay in reach beside the agents' connect and disconnect.
    using QObject::connect;
    using QObject::disconnect;
    void setLaunchAtLogin(bool on);
    void setUsageWarnings(bool on);
    void jump(const bridge::AgentSession& session);
    static std::string hint(bridge::Agent agent);

    // --- speech
    void speak(const std::string& text);
    bool isSpeaking() const;
    // Cuts off whatever is being said, at once.
    void stopSpeaking();
    // The voices offered in the voice picker, in display order: none without a synthesizer.
    std::vector<platform::SpeechVoice> availableVoices() const;
    platform::SpeechSynthesizer* synthesizer() const { return services_.synthesizer.get(); }

    bridge::TimePoint now() const { return services_.now(); }

signals:
    // Board changes carry the sessions that changed, as they were and as they are now.
    void boardChanged(const bridge::BoardChange& change);
    void asksChanged();
    void announcementChanged();
    void listeningChanged(bool);
    void heardChanged();
    void fnReadyChanged(bool);
    void fnMissingChanged(bool);
    void voiceOnChanged(bool);
    void autoApproveOnChanged(bool);
    void heyPeluOnChanged(bool);
    void nudgesOnChanged(bool);
    void briefOnChanged(bool);
    void typingOnChanged(bool);
    void breaksOnChanged(bool);
    void lunchOnChanged(bool);
    void breakMinutesChanged(long long);
    void lunchMinuteChanged(long long);
    void voiceIDChanged();
    void voiceRateChanged(double);
    void brainModeChanged();
    void connectedChanged();
    void launchesAtLoginChanged(bool);
    void projectsFolderChanged();
    void usageWarningsOnChanged(bool);
    void hasAPIKeyChanged(bool);
    void savingAPIKeyChanged(bool);
    void localBrainReadyChanged(bool);
    void thinkingChanged(bool);
    void memoryChanged();

private:
    void setSwitch(bool& field, bool value, void (Pelu::*changed)(bool),
                   const Settings::Switch& setting);
    // The question on the brain of the mode, with the on-device brain's readiness as known now.
    void dispatchQuestion(const std::string& question, const std::string& greeting,
                          std::optional<std::set<std::string>> tools);
    // The rest of a question that is not the on-device brain's, once the key has been read.
    void askWithKey(const std::optional<std::string>& key, const std::string& question,
                    const std::string& greeting, std::optional<std::set<std::string>> tools);
    void setSavingAPIKey(bool value);
    void apiKeySaved(const assistant::ActionResult& saved, bool stored);
    void mutateBoard(const std::function<bridge::BoardChange(bridge::SessionBoard&)>& mutate);
    void asksMutated();
    void removeAskWithID(QUuid id);
    void hookHungUp(const QUuid& askID, const bridge::SessionID& session);

    PeluServices services_;
    PeluShell shell_;
    // The cloud brain's requests, made on first use.
    CloudClient* cloudClient_ = nullptr;
    bridge::UsageMeter usageMeter_;
    BreakTimer breakTimer_;
    Nudger nudger_;
    bridge::SessionBoard board_;
    bridge::AttentionOrder attention_;
    AskQueue asks_;
    std::optional<Announcement> announcement_;
    bool listening_ = false;
    std::string heard_;
    bool fnReady_ = false;
    bool fnMissing_ = false;
    bool voiceOn_ = Settings::get(Settings::voiceOn);
    bool autoApproveOn_ = Settings::get(Settings::autoApproveOn);
    bool heyPeluOn_ = Settings::get(Settings::heyPeluOn);
    std::set<bridge::Agent> connected_;
    bool launchesAtLogin_ = false;
    std::string projectsFolder_;
    bool usageWarningsOn_ = false;
    bool hasAPIKey_ = false;
    bool savingAPIKey_ = false;
    // A key given while another was being saved: saved next, the latest one only.
    std::optional<std::string> nextAPIKey_;
    // Counts the saves begun, so a lookup asked before one answers with nothing outdated.
    unsigned apiKeySaves_ = 0;
    std::optional<BrainMode> brainMode_ = brainModeFromRaw(*Settings::get(Settings::brainMode));
    bool localBrainReady_ = false;
    bool thinking_ = false;
    bool nudgesOn_ = Settings::get(Settings::nudgesOn);
    bool briefOn_ = Settings::get(Settings::briefOn);
    bool typingOn_ = Settings::get(Settings::typingOn);
    bool breaksOn_ = Settings::get(Settings::breaksOn);
    long long breakMinutes_ = Settings::get(Settings::breakMinutes);
    bool lunchOn_ = Settings::get(Settings::lunchOn);
    long long lunchMinute_ = Settings::get(Settings::lunchMinute);
    std::optional<DailyReminder> lunch_;
    assistant::Memory memory_;
    // False while an unreadable memory file couldn't be moved aside: it is never saved over.
    bool memorySavable_ = true;
    std::optional<std::string> voiceID_ = Settings::get(Settings::voiceID);
    double voiceRate_ = Settings::get(Settings::voiceRate);

    // When the present front ask became the front: the guard counts from here.
    QUuid frontID_;
    bridge::TimePoint frontSince_{};
};

} // namespace pelu::core
