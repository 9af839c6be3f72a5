#include "windows/VoicePage.h"

#include "core/Pelu.h"
#include "orb/Theme.h"
#include "windows/DarkLook.h"
#include "windows/Labels.h"
#include "windows/PageTitle.h"
#include "windows/PermissionRow.h"
#include "windows/SettingToggle.h"
#include "windows/Switch.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace pelu::windows {

VoicePage::VoicePage(core::Pelu& pelu, std::function<void()> reprobe, QWidget* parent)
    : QWidget(parent), pelu_(pelu), reprobe_(std::move(reprobe)) {
    title_ = new PageTitle(tr("Talk to me (optional)"), subtitle(pelu_.fnMissing()), this);
    voiceRow_ = new PermissionRow(tr("Microphone and Speech Recognition"), tr("Allow"), [this] {
        // The answer may come after the page is gone.
        QPointer<VoicePage> page(this);
        pelu_.requestVoiceAccess([page](bool) {
            if (page && page->reprobe_)
                page->reprobe_();
        });
    });
    fnRow_ = new PermissionRow(tr("Hold fn to talk (input group)"), tr("Show How"),
                               [this] { fnHelp_->show(); });
    fnHelp_ =
        textLabel(inputGroupHelp(), 11, QFont::Normal, orb::Theme::textSecondary(), true, this);
    fnHelp_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    fnHelp_->hide();
    heyPelu_ = new SettingToggle(tr("Listen for “Hey Pelu”"),
                                 tr("Say “Hey Pelu”, wait for the chime, then talk. The mic "
                                    "stays on while this is on."),
                                 this);
    connect(&heyPelu_->toggle(), &Switch::toggled, this, [this](bool on) {
        pelu_.setHeyPeluOn(on);
        // Listening that could not start turns itself off again: show that.
        syncFn();
    });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    layout->addWidget(title_);
    layout->addWidget(voiceRow_);
    layout->addWidget(fnRow_);
    layout->addWidget(fnHelp_);
    layout->addWidget(heyPelu_);
    layout->addWidget(footnote(tr("You can skip this and answer everything by clicking instead.")));
    layout->addStretch();

    connect(&pelu_, &core::Pelu::fnReadyChanged, this, &VoicePage::syncFn);
    connect(&pelu_, &core::Pelu::fnMissingChanged, this, &VoicePage::syncFn);
    connect(&pelu_, &core::Pelu::heyPeluOnChanged, this, &VoicePage::syncFn);
    syncFn();
}

QString VoicePage::subtitle(bool fnMissing) {
    return fnMissing ? tr("Say “Hey Pelu” to talk. Speech is turned into text on this computer.")
                     : tr("Hold fn to talk. Speech is turned into text on this computer.");
}

QString VoicePage::inputGroupHelp() {
    return tr("To hold fn and talk, add yourself to the input group (sudo usermod -aG input "
              "$USER), then log in again.");
}

void VoicePage::sync(const core::VoiceStatus& status) {
    voiceRow_->setOk(status.micAndSpeech);
    syncFn();
}

void VoicePage::syncFn() {
    title_->subtitle().setText(subtitle(pelu_.fnMissing()));
    // No keyboard sends fn: there is nothing to grant.
    fnRow_->setVisible(!pelu_.fnMissing());
    fnRow_->setOk(pelu_.fnReady());
    if (pelu_.fnReady() || pelu_.fnMissing())
        fnHelp_->hide();
    // Without fn the wake phrase is the one way to talk.
    heyPelu_->setVisible(pelu_.fnMissing());
    const QSignalBlocker blocker(&heyPelu_->toggle());
    heyPelu_->toggle().setChecked(pelu_.heyPeluOn());
}

} // namespace pelu::windows
