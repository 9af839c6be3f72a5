#include "app/AppDelegate.h"

#include "app/AppWindows.h"
#include "app/MenuLabel.h"
#include "app/TrayWindow.h"
#include "assistant/LocalBrain.h"
#include "bridge/HookServer.h"
#include "bridge/SupportFolder.h"
#include "core/Analytics.h"
#include "core/Defaults.h"
#include "core/Settings.h"
#include "core/UsageEvent.h"
#include "orb/OrbOverlay.h"
#include "orb/OrbPanel.h"
#include "orb/OrbPanelController.h"
#include "platform/EspeakSynthesizer.h"
#include "platform/Log.h"
#include "platform/WakeWatcher.h"

#include <QApplication>
#include <QPointer>
#include <QProcess>
#include <QTimer>
#include <algorithm>
#include <vector>

namespace pelu::app {

using bridge::Choice;
using bridge::OrbMood;

bool isTestHost() {
    return qEnvironmentVariableIsSet(testHostVariable);
}

namespace {

// The on-device brain's model server and model, from the user defaults.
void useLocalBrainFromDefaults() {
    namespace LocalBrain = assistant::LocalBrain;
    namespace Settings = core::Settings;
    LocalBrain::Server server;
    if (auto url = Settings::get(Settings::localBrainURL); url && !url->empty())
        server.url = *url;
    if (auto model = Settings::get(Settings::localBrainModel); model && !model->empty())
        server.model = *model;
    LocalBrain::setServer(std::move(server));
}

// The model's real services; only the speech output has no default of the model's own.
core::PeluServices realServices() {
    // Before the model first asks whether the on-device brain is there.
    useLocalBrainFromDefaults();
    core::PeluServices services;
    services.synthesizer = std::make_shared<platform::EspeakSynthesizer>();
    return services;
}

} // namespace

AppDelegate::AppDelegate(QObject* parent) : QObject(parent), pelu_(realServices()) {
    tick_.setSingleShot(true);
    tick_.setTimerType(Qt::CoarseTimer);
    connect(&tick_, &QTimer::timeout, this, &AppDelegate::tick);

    // The on-device brain's readiness follows its server, and the server follows the settings.
    assistant::LocalBrain::setOnChange([this] { pelu_.refreshLocalBrain(); });
    connect(&core::Defaults::standard(), &core::Defaults::changed, this, [](const QString& key) {
        if (core::Settings::names(core::Settings::localBrainURL, key) ||
            core::Settings::names(core::Settings::localBrainModel, key)) {
            useLocalBrainFromDefaults();
            assistant::LocalBrain::probe();
        }
    });
}

AppDelegate::~AppDelegate() {
    assistant::LocalBrain::setOnChange({});
}

void AppDelegate::startUp() {
    if (started_)
        return;
    started_ = true;

    // The tray item is the application's one scene: it is there even in a test host.
    menuLabel_ = std::make_unique<MenuLabel>(pelu_);
    connect(menuLabel_.get(), &MenuLabel::clicked, this, [this](QRect iconGeometry) {
        if (!trayWindow_)
            trayWindow_ = std::make_unique<TrayWindow>(pelu_, orbVisible_, relaunchApp,
                                                       [] { QApplication::quit(); });
        trayWindow_->popUp(iconGeometry);
    });
    menuLabel_->show();
    if (isTestHost()) {
        pelu_.lookUpAPIKey();
        return;
    }

    core::Analytics::start();

    panel_ = std::make_unique<orb::OrbPanelController>(pelu_);
    orb::OrbPanelController* panel = panel_.get();
    orbVisible_.onChange = [panel](bool on) {
        if (on) {
            panel->resize(panel->hosting()->sizeHint());
            panel->panel().show();
            panel->panel().raise();
        } else {
            panel->panel().hide();
        }
    };
    if (orbVisible_.isOn())
        orbVisible_.onChange(true);

    wireListener();
    wireKeys();

    QPointer<AppDelegate> self(this);
    core::PeluShell shell;
    shell.onHeyPeluChange = [this](bool on) {
        QTimer::singleShot(0, this, [this, on] { setWakeWord(on); });
    };
    shell.openSettings = [self] {
        if (self)
            self->showSettings();
    };
    shell.openOnboarding = [self] {
        if (self)
            self->showOnboarding();
    };
    shell.requestVoiceAccess = [this](std::function<void(bool)> done) {
        listener_.speechAuthorization(done);
    };
    pelu_.setShell(std::move(shell));

    bridge::SupportFolder::installHookBinary();

    if (!core::Settings::get(core::Settings::onboarded))
        showOnboarding();

    logSetup();
    observeWake();
    core::Analytics::trackInstallOrUpdate();
    if (core::Settings::get(core::Settings::shareUsage))
        core::Analytics::track(core::UsageEvent::appOpened(pelu_.setupSnapshot()));
    core::Analytics::appLaunchCompleted();
    startServer();
    // The agents are served first: the keyring may hold its answer for as long as its unlock
    // prompt is open.
    pelu_.lookUpAPIKey([self] {
        if (self)
            self->keyLookedUp();
    });
}

void AppDelegate::keyLookedUp() {
    keyKnown_ = true;
    if (launchBriefDue_)
        pelu_.morningBrief(pelu_.now());
}

void AppDelegate::launchBrief() {
    // With the cloud brain, whether it is ready waits on the keyring's answer.
    launchBriefDue_ = true;
    if (keyKnown_)
        pelu_.morningBrief(pelu_.now());
}

void AppDelegate::logSetup() {
    std::vector<std::string> agents;
    for (bridge::Agent agent : pelu_.connected())
        agents.emplace_back(bridge::rawValue(agent));
    std::sort(agents.begin(), agents.end());
    QString list = "[";
    for (std::size_t i = 0; i < agents.size(); ++i)
        list += QString(i ? ",\"%1\"" : "\"%1\"").arg(QString::fromStdString(agents[i]));
    list += "]";
    const std::optional<bool> dictation = assistant::Listener::dictationEnabled();
    qCInfo(platform::logApp()).noquote()
        << QString("setup: agents=%1 dictation=%2 brainReady=%3")
               .arg(list, dictation ? (*dictation ? "1" : "0") : "nil",
                    pelu_.localBrainReady() ? "true" : "false");
}

void AppDelegate::startServer() {
    const auto token = bridge::SupportFolder::loadOrCreateToken();
    std::error_code error;
    std::unique_ptr<bridge::HookServer> server;
    if (!token) {
        error = token.error();
    } else {
        server = std::make_unique<bridge::HookServer>(
            *token, [this](const bridge::HookEnvelope& e) { pelu_.handle(e); },
            [this](const bridge::HookEnvelope& e, std::shared_ptr<bridge::PermissionReply> r) {
                pelu_.receiveAsk(e, std::move(r));
            },
            [this](const bridge::UsageReading& reading) { pelu_.checkUsage(reading); });
        error = server->start();
    }
    if (error) {
        qCCritical(platform::logApp()).noquote()
            << "could not start hook server: " + QString::fromStdString(error.message());
        core::Analytics::hookServerFailed();
        return;
    }
    server_ = std::move(server);
    core::Analytics::hookServerStarted();
}

void AppDelegate::wireListener() {
    listener_.onListening = [this](bool on) { pelu_.setListening(on); };
    listener_.onTranscript = [this](const std::string& text) { pelu_.setHeard(text); };
    listener_.onCommand = [this](assistant::VoiceCommand command, bool wakeWord) {
        pelu_.handleVoiceCommand(command, wakeWord);
    };
    // What is no command is a question for the brain.
    listener_.onUnclear = [this](const std::string& text) {
        qCInfo(platform::logVoice()).noquote() << "unclear: " + platform::privateValue(text);
        pelu_.think(text);
    };
    listener_.onProblem = [this](const std::string& text) { onVoiceProblem(text); };
    listener_.isPeluSpeaking = [this] { return pelu_.isSpeaking(); };

    if (pelu_.heyPeluOn())
        QTimer::singleShot(0, this, [this] { setWakeWord(true); });
}

void AppDelegate::onVoiceProblem(const std::string& text) {
    pelu_.setListening(false);
    pelu_.announce(text, OrbMood::alert);
    pelu_.setHeyPeluOn(false);
}

void AppDelegate::setWakeWord(bool on) {
    listener_.wakeWordOn = on;
    if (on) {
        listener_.speechAuthorization([this](bool granted) {
            if (granted)
                listener_.startRecognition(false);
        });
    } else if (!listener_.pushing) {
        listener_.stop();
    }
}

void AppDelegate::wireKeys() {
    hotKeys_.onPress = [this](assistant::HotKeys::Action action) {
        pelu_.answerFrontAsk(action == assistant::HotKeys::Action::deny ? Choice::deny()
                                                                        : Choice::allow(),
                             core::AnswerSource::shortcut);
    };
    hotKeys_.onUnavailable = [this](const std::string& text) {
        pelu_.announce(text, OrbMood::alert);
    };
    hotKeys_.registerKeys();

    fnKey_.onStart = [this] {
        QTimer::singleShot(0, this, [this] { listener_.beginPushToTalk(); });
    };
    fnKey_.onStop = [this] {
        if (!listener_.pushing)
            return;
        listener_.pushing = false;
        listener_.onListening(false);
        const std::string fallback = listener_.transcript;
        QTimer::singleShot(0, this, [this, fallback] { listener_.endPushToTalk(fallback); });
    };
    fnKey_.onNeedsPermission = [this] {
        pelu_.setFnMissing(false);
        pelu_.setFnReady(false);
        pelu_.announce("To hold fn and talk, add yourself to the input group (sudo usermod -aG "
                       "input $USER), then log in again.",
                       OrbMood::alert);
    };
    fnKey_.onReady = [this] {
        pelu_.setFnMissing(false);
        pelu_.setFnReady(true);
        pelu_.announce("Hold fn to talk to me", OrbMood::happy);
    };
    // Nothing to ask of the user: the hints name the hot keys instead.
    fnKey_.onUnavailable = [this] {
        pelu_.setFnReady(false);
        pelu_.setFnMissing(true);
    };
    fnKey_.start();
}

void AppDelegate::observeWake() {
    // Each tick is armed again only after the last one has returned.
    tick_.start(tickMilliseconds);
    wake_ = std::make_unique<platform::WakeWatcher>();
    connect(wake_.get(), &platform::WakeWatcher::woke, this,
            [this] { pelu_.morningBrief(pelu_.now()); });
    QTimer::singleShot(launchBriefMilliseconds, this, &AppDelegate::launchBrief);
}

void AppDelegate::tick() {
    pelu_.tick(pelu_.now());
    tick_.start(tickMilliseconds);
}

QWidget& AppDelegate::makeSettingsWindow() {
    settingsWindow_ =
        app::makeSettingsWindow(pelu_, orbVisible_, relaunchApp, [] { QApplication::quit(); });
    return *settingsWindow_;
}

void AppDelegate::showSettings() {
    QWidget& window = settingsWindow_ ? *settingsWindow_ : makeSettingsWindow();
    pelu_.refreshLocalBrain();
    fitSettingsWindow(window);
    // The orb's panel stays on top: the settings open clear of it.
    std::optional<QRect> orb;
    if (panel_ && panel_->panel().isVisible())
        orb = panel_->panel().frameGeometry();
    showCentred(window, orb);
}

void AppDelegate::showOnboarding() {
    if (!onboardingWindow_) {
        QPointer<AppDelegate> self(this);
        onboardingWindow_ = makeOnboardingWindow(
            pelu_,
            [self] {
                if (self)
                    self->finishOnboarding();
            },
            [] { QApplication::quit(); });
    }
    fitOnboardingWindow(*onboardingWindow_);
    showCentred(*onboardingWindow_);
}

void AppDelegate::finishOnboarding() {
    core::Settings::set(core::Settings::onboarded, true);
    if (core::Settings::get(core::Settings::shareUsage))
        core::Analytics::track(core::UsageEvent::onboardingFinished());
    if (onboardingWindow_)
        onboardingWindow_->close();
}

namespace {

QString relaunchProgram;
QStringList relaunchArguments;

void startRelaunchedInstance() {
    QProcess::startDetached(relaunchProgram, relaunchArguments);
}

} // namespace

void relaunchApp() {
    // This instance quits 0.2 s from now. The new one is started on the way out, after main()
    // has destroyed the delegate and with it the hook server and the hot-key grabs: an X key
    // grab stays with its client until that client lets go, so an instance started while this
    // one runs would find both combinations held and never get them.
    if (relaunchProgram.isEmpty()) {
        relaunchProgram = QCoreApplication::applicationFilePath();
        relaunchArguments = QCoreApplication::arguments().mid(1);
        qAddPostRoutine(startRelaunchedInstance);
    }
    QTimer::singleShot(200, qApp, [] { QCoreApplication::quit(); });
}

} // namespace pelu::app
