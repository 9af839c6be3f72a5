#include "windows/BrainPicker.h"

#include "core/Pelu.h"
#include "orb/Theme.h"
#include "windows/DarkLook.h"
#include "windows/LocalBrainHelp.h"
#include "windows/SegmentedControl.h"
#include "windows/StatusPill.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace pelu::windows {

namespace {

constexpr int rowSpacing = 9;

QVBoxLayout* stack(QWidget* widget) {
    auto* layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(rowSpacing);
    return layout;
}

} // namespace

BrainPicker::BrainPicker(core::Pelu& pelu, QWidget* parent) : QWidget(parent), pelu_(pelu) {
    modes_ = new SegmentedControl({tr("On-device · free"), tr("Claude · smarter")}, this);
    modes_->setAccessibleName(tr("Brain"));
    connect(modes_, &SegmentedControl::currentIndexChanged, this, &BrainPicker::chooseMode);

    localPart_ = new QWidget(this);
    localStatus_ = new StatusPill(localPart_);
    localHelp_ = new LocalBrainHelp(pelu_, localPart_);
    QVBoxLayout* local = stack(localPart_);
    local->addWidget(localStatus_);
    local->addWidget(localHelp_);

    cloudPart_ = new QWidget(this);
    keyStatus_ = new StatusPill(cloudPart_);
    keyButton_ = new QPushButton(cloudPart_);
    connect(keyButton_, &QPushButton::clicked, this, &BrainPicker::toggleEditing);
    auto* statusRow = new QHBoxLayout;
    statusRow->addWidget(keyStatus_, 1);
    statusRow->addWidget(keyButton_, 0, Qt::AlignVCenter);

    keyRow_ = new QWidget(cloudPart_);
    keyField_ = new QLineEdit(keyRow_);
    // Never shown, and neither copied nor dragged out of the field.
    keyField_->setEchoMode(QLineEdit::Password);
    keyField_->setPlaceholderText(keyPlaceholder());
    keyField_->setAccessibleName(tr("Anthropic API key"));
    connect(keyField_, &QLineEdit::returnPressed, this, &BrainPicker::saveKey);
    save_ = new QPushButton(tr("Save"), keyRow_);
    connect(save_, &QPushButton::clicked, this, &BrainPicker::saveKey);
    auto* fieldRow = new QHBoxLayout(keyRow_);
    fieldRow->setContentsMargins(0, 0, 0, 0);
    fieldRow->addWidget(keyField_, 1);
    fieldRow->addWidget(save_);

    caption_ =
        textLabel(keyCaption(), 10, QFont::Normal, orb::Theme::textTertiary(), true, cloudPart_);

    QVBoxLayout* cloud = stack(cloudPart_);
    cloud->addLayout(statusRow);
    cloud->addWidget(keyRow_);
    cloud->addWidget(caption_);

    QVBoxLayout* layout = stack(this);
    layout->addWidget(modes_, 0, Qt::AlignLeft);
    layout->addWidget(localPart_);
    layout->addWidget(cloudPart_);

    connect(&pelu_, &core::Pelu::brainModeChanged, this, &BrainPicker::sync);
    connect(&pelu_, &core::Pelu::hasAPIKeyChanged, this, &BrainPicker::sync);
    connect(&pelu_, &core::Pelu::savingAPIKeyChanged, this, &BrainPicker::sync);
    connect(&pelu_, &core::Pelu::localBrainReadyChanged, this, &BrainPicker::sync);
    // A probe that finds what the model already knew changes nothing there, but the reason may
    // have changed with it.
    connect(localHelp_, &LocalBrainHelp::checked, this, &BrainPicker::sync);
    sync();
}

QString BrainPicker::keyPlaceholder() {
    return QStringLiteral("sk-ant-…");
}

QString BrainPicker::keyCaption() {
    return tr("Stored in your login keyring. Get a key at %1.")
        .arg(QStringLiteral("console.anthropic.com"));
}

QString BrainPicker::localReadyDetail(const QString& model) {
    return tr("%1 on your own model server. Free and private; nothing leaves this computer.")
        .arg(model);
}

QString BrainPicker::savingDetail() {
    return tr("Waiting for your keyring. It may ask for its password first.");
}

QString BrainPicker::localUnavailableFallback() {
    return tr("The model server on this computer isn't available.");
}

void BrainPicker::toggleEditing() {
    editing_ = !editing_;
    sync();
    if (editing_)
        keyField_->setFocus();
}

void BrainPicker::saveKey() {
    // Return in the field while a key is on its way to the keyring.
    if (pelu_.savingAPIKey())
        return;
    // As typed: the model trims the key and tells storing from removing.
    pelu_.setAPIKey(keyField_->text().toStdString());
    // Gone from the field, its undo history included.
    keyField_->setText(QString());
    editing_ = false;
    sync();
}

void BrainPicker::chooseMode(int index) {
    // The segments in their order: the on-device brain, then Claude.
    if (index == 0) {
        pelu_.setBrainMode(core::BrainMode::local);
        lookAgain();
    } else if (index == 1) {
        pelu_.setBrainMode(core::BrainMode::claude);
    }
}

void BrainPicker::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    lookAgain();
}

void BrainPicker::lookAgain() {
    // The model's flag changes only when the server's readiness does; the reason may change
    // without it (still looking, nothing answering, the model missing).
    if (pelu_.brainMode() == core::BrainMode::local && !pelu_.localBrainReady())
        localHelp_->checkAgain();
}

void BrainPicker::sync() {
    const std::optional<core::BrainMode> mode = pelu_.brainMode();
    const bool local = mode == core::BrainMode::local;
    {
        const QSignalBlocker blocker(modes_);
        modes_->setCurrentIndex(local ? 0 : mode == core::BrainMode::claude ? 1 : -1);
    }

    localPart_->setVisible(local);
    if (pelu_.localBrainReady()) {
        localStatus_->set(orb::Theme::success(), tr("Ready"),
                          localReadyDetail(QString::fromStdString(pelu_.localBrainModel())));
    } else {
        // Read afresh: the model's flag may lag behind the last probe.
        const std::optional<std::string> reason = pelu_.localBrainUnavailableReason();
        localStatus_->set(orb::Theme::danger(), tr("Not ready"),
                          reason ? QString::fromStdString(*reason) : localUnavailableFallback());
        localHelp_->refresh();
    }
    localHelp_->setVisible(!pelu_.localBrainReady());

    cloudPart_->setVisible(!local);
    const bool hasKey = pelu_.hasAPIKey();
    const bool saving = pelu_.savingAPIKey();
    if (saving) {
        keyStatus_->set(orb::Theme::accent(), tr("Saving…"), savingDetail());
    } else {
        keyStatus_->set(hasKey ? orb::Theme::success() : orb::Theme::danger(),
                        hasKey ? tr("Connected") : tr("No API key"),
                        tr("Claude answers harder questions. Costs a little per question."));
    }
    keyButton_->setText(editing_ ? tr("Cancel") : hasKey ? tr("Change key") : tr("Add key"));
    // One key at a time: another can be typed once the keyring has answered.
    keyButton_->setEnabled(editing_ || !saving);
    save_->setEnabled(!saving);
    keyRow_->setVisible(editing_);
}

} // namespace pelu::windows
