#pragma once

#include "assistant/FnKey.h"
#include "assistant/HotKeys.h"
#include "assistant/Listener.h"
#include "core/OrbVisibility.h"
#include "core/Pelu.h"

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <memory>

namespace pelu::bridge {
class HookServer;
}
namespace pelu::orb {
class OrbPanelController;
}
namespace pelu::platform {
class WakeWatcher;
}

namespace pelu::app {

class MenuLabel;
class TrayWindow;

// Creates every long-lived object of the application, wires the services to the model, starts
// the routines and the hook server, and holds all of it until the process ends. Main thread.
class AppDelegate : public QObject {
    Q_OBJECT

public:
    explicit AppDelegate(QObject* parent = nullptr);
    ~AppDelegate() override;

    // The start-up sequence; runs once.
    void startUp();

    void showSettings();
    void showOnboarding();
    void finishOnboarding();

    core::Pelu& pelu() { return pelu_; }
    core::OrbVisibility& orbVisible() { return orbVisible_; }
    bridge::HookServer* server() const { return server_.get(); }
    orb::OrbPanelController* panel() const { return panel_.get(); }
    assistant::FnKey& fnKey() { return fnKey_; }
    assistant::Listener& listener() { return listener_; }
    QWidget* settingsWindow() const { return settingsWindow_.get(); }
    QWidget* onboardingWindow() const { return onboardingWindow_.get(); }

    // Seconds between two routine ticks, and from launch to the first morning-brief check.
    static constexpr int tickMilliseconds = 20'000;
    static constexpr int launchBriefMilliseconds = 5'000;

private:
    QWidget& makeSettingsWindow();
    void wireListener();
    // A sentence from the listener on why listening cannot work: told to the user, and
    // wake-phrase listening is switched off.
    void onVoiceProblem(const std::string& text);
    void wireKeys();
    // Wake-phrase listening wanted (after the user's permission) or not.
    void setWakeWord(bool on);
    void observeWake();
    void startServer();
    void keyLookedUp();
    // The morning brief's check at launch, once the key has been looked up too.
    void launchBrief();
    void logSetup();
    void tick();

    core::Pelu pelu_;
    core::OrbVisibility orbVisible_;
    std::unique_ptr<bridge::HookServer> server_;
    std::unique_ptr<orb::OrbPanelController> panel_;
    assistant::HotKeys hotKeys_;
    assistant::FnKey fnKey_;
    assistant::Listener listener_;
    std::unique_ptr<QWidget> settingsWindow_;
    std::unique_ptr<QWidget> onboardingWindow_;
    std::unique_ptr<MenuLabel> menuLabel_;
    std::unique_ptr<TrayWindow> trayWindow_;
    std::unique_ptr<platform::WakeWatcher> wake_;
    QTimer tick_;
    bool started_ = false;
    bool keyKnown_ = false;
    bool launchBriefDue_ = false;
};

// Quits this instance 0.2 s from now and starts a fresh one on the way out, once this one has
// let go of its socket and its hot keys but before the process ends.
void relaunchApp();

// Set (to anything, even empty) by a test harness that wants the application without its
// services (no panel, no server, no routines, no analytics).
inline constexpr const char* testHostVariable = "PELU_TEST_HOST";

// Whether this process runs under such a harness.
bool isTestHost();

} // namespace pelu::app
