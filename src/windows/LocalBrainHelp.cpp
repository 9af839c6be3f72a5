#include "windows/LocalBrainHelp.h"

#include "core/Pelu.h"
#include "orb/Theme.h"
#include "windows/DarkLook.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace pelu::windows {

LocalBrainHelp::LocalBrainHelp(core::Pelu& pelu, QWidget* parent) : QWidget(parent), pelu_(pelu) {
    hint_ = textLabel({}, 10.5, QFont::Normal, orb::Theme::textSecondary(), true, this);
    // The address and the model can be copied into a terminal.
    hint_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    checkAgain_ = new QPushButton(tr("Check again"), this);
    checkAgain_->setAccessibleName(tr("Check the on-device brain again"));
    connect(checkAgain_, &QPushButton::clicked, this, &LocalBrainHelp::checkAgain);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(hint_);
    layout->addWidget(checkAgain_, 0, Qt::AlignLeft);
    refresh();
}

QString LocalBrainHelp::howToRun() const {
    return tr("Run a model server such as Ollama at %1 with %2.")
        .arg(QString::fromStdString(pelu_.localBrainURL()),
             QString::fromStdString(pelu_.localBrainModel()));
}

void LocalBrainHelp::refresh() {
    hint_->setText(howToRun());
}

void LocalBrainHelp::checkAgain() {
    refresh();
    checkAgain_->setEnabled(false);
    // The answer may come after this view is gone, and with it the model of a test.
    QPointer<LocalBrainHelp> self(this);
    pelu_.checkLocalBrain([self] {
        if (!self)
            return;
        self->checkAgain_->setEnabled(true);
        emit self->checked();
    });
}

} // namespace pelu::windows
