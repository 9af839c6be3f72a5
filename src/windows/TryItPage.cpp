#include "windows/TryItPage.h"

#include "core/Analytics.h"
#include "core/Defaults.h"
#include "core/Pelu.h"
#include "core/Settings.h"
#include "windows/PagePoint.h"
#include "windows/PageTitle.h"
#include "windows/SettingToggle.h"
#include "windows/Switch.h"

#include <QLabel>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace pelu::windows {

TryItPage::TryItPage(core::Pelu& pelu, QWidget* parent) : QWidget(parent), pelu_(pelu) {
    launchAtLogin_ = new SettingToggle(tr("Open Pelu when I log in"), QString(), this);
    launchAtLogin_->detailLabel().hide();
    shareUsage_ = new SettingToggle(tr("Share anonymous usage"),
                                    tr("Counts only, like “a card was answered”. Never commands, "
                                       "paths, or anything you say."),
                                    this);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(14);
    layout->addWidget(new PageTitle(tr("You're set!"),
                                    tr("Start an AI coding session in any project and I'll show "
                                       "up when it needs you."),
                                    this));
    layout->addWidget(new PagePoint(PagePoint::Symbol::pointer,
                                    tr("Click me for your sessions. Right-click me for quick "
                                       "settings. Drag me anywhere."),
                                    this));
    talk_ = new PagePoint(PagePoint::Symbol::voice, talkText(pelu_.fnMissing(), pelu_.heyPeluOn()),
                          this);
    layout->addWidget(talk_);
    layout->addWidget(launchAtLogin_);
    layout->addWidget(shareUsage_);
    layout->addStretch();

    sync();
    connect(&launchAtLogin_->toggle(), &Switch::toggled, this, [this](bool on) {
        pelu_.setLaunchAtLogin(on);
        // A change the system refused leaves the model as it was: show that.
        sync();
    });
    connect(&shareUsage_->toggle(), &Switch::toggled, this,
            [](bool on) { core::Analytics::setShareUsage(on); });
    connect(&pelu_, &core::Pelu::launchesAtLoginChanged, this, &TryItPage::sync);
    connect(&pelu_, &core::Pelu::fnMissingChanged, this, &TryItPage::sync);
    connect(&pelu_, &core::Pelu::heyPeluOnChanged, this, &TryItPage::sync);
    connect(&core::Defaults::standard(), &core::Defaults::changed, this,
            [this](const QString& key) {
                if (core::Settings::names(core::Settings::shareUsage, key))
                    sync();
            });
}

QString TryItPage::talkText(bool fnMissing, bool heyPeluOn) {
    if (!fnMissing)
        return tr("Hold fn and say “what's my AI doing?”");
    return heyPeluOn ? tr("Say “Hey Pelu, what's my AI doing?”")
                     : tr("Press Ctrl+Alt+Super+Y to allow or N to deny from anywhere. To talk, "
                          "turn on “Listen for Hey Pelu”.");
}

void TryItPage::sync() {
    talk_->text().setText(talkText(pelu_.fnMissing(), pelu_.heyPeluOn()));
    const QSignalBlocker launchBlocker(&launchAtLogin_->toggle());
    const QSignalBlocker shareBlocker(&shareUsage_->toggle());
    launchAtLogin_->toggle().setChecked(pelu_.launchesAtLogin());
    shareUsage_->toggle().setChecked(core::Settings::get(core::Settings::shareUsage));
}

} // namespace pelu::windows
