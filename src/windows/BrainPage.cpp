#include "windows/BrainPage.h"

#include "core/Pelu.h"
#include "windows/BrainOptionRow.h"
#include "windows/Labels.h"
#include "windows/LocalBrainHelp.h"
#include "windows/PageTitle.h"

#include <QLabel>
#include <QVBoxLayout>

namespace pelu::windows {

BrainPage::BrainPage(core::Pelu& pelu, QWidget* parent) : QWidget(parent), pelu_(pelu) {
    title_ = new PageTitle(tr("Choose my brain"),
                           tr("For questions and actions beyond allow and deny."), this);
    local_ =
        new BrainOptionRow(core::BrainMode::local, QStringLiteral("On-device · free"),
                           QStringLiteral("A model on this computer. Private and free. Needs a "
                                          "model server such as Ollama running."),
                           this);
    cloud_ = new BrainOptionRow(core::BrainMode::claude, QStringLiteral("Claude · smarter"),
                                QStringLiteral("Better answers for harder questions. Uses your "
                                               "Anthropic API key; costs a little per question."),
                                this);
    for (BrainOptionRow* option : {local_, cloud_})
        connect(option, &BrainOptionRow::clicked, this, [this, option] { select(option->mode()); });
    localHelp_ = new LocalBrainHelp(pelu_, this);
    keyNote_ = footnote(tr("Add your key in Settings › Brain after setup."), this);

    auto* choice = new QVBoxLayout;
    choice->setSpacing(10);
    choice->addWidget(local_);
    choice->addWidget(cloud_);
    choice->addWidget(localHelp_);
    choice->addWidget(keyNote_);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(14);
    layout->addWidget(title_);
    layout->addLayout(choice);
    layout->addStretch();

    connect(&pelu_, &core::Pelu::brainModeChanged, this, &BrainPage::sync);
    connect(&pelu_, &core::Pelu::hasAPIKeyChanged, this, &BrainPage::sync);
    connect(&pelu_, &core::Pelu::localBrainReadyChanged, this, &BrainPage::sync);
    sync();
}

void BrainPage::select(core::BrainMode mode) {
    // The model stores every choice, and tells its observers only of a change.
    pelu_.setBrainMode(mode);
}

void BrainPage::sync() {
    const std::optional<core::BrainMode> mode = pelu_.brainMode();
    local_->setSelected(mode == local_->mode());
    local_->setReady(pelu_.localBrainReady());
    cloud_->setSelected(mode == cloud_->mode());
    cloud_->setReady(pelu_.hasAPIKey());
    const bool localMissing = mode == local_->mode() && !pelu_.localBrainReady();
    if (localMissing)
        localHelp_->refresh();
    localHelp_->setVisible(localMissing);
    keyNote_->setVisible(mode == cloud_->mode() && !pelu_.hasAPIKey());
}

} // namespace pelu::windows
