#include "windows/SettingsView.h"

#include "core/OrbVisibility.h"
#include "core/Pelu.h"
#include "orb/FaceWidget.h"
#include "orb/Theme.h"
#include "windows/DarkLook.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace pelu::windows {

namespace {

constexpr double orbSize = 34;

} // namespace

SettingsView::SettingsView(core::Pelu& pelu, core::OrbVisibility& orbVisible,
                           std::function<void()> relaunch, std::function<void()> quit,
                           QWidget* parent)
    : QWidget(parent) {
    applyDarkLook(*this);

    orb_ = new orb::OrbView(pelu.board().mood(pelu.now()), QPointF(0, 0), false, orbSize, this);
    title_ = new QLabel(QStringLiteral("Pelu"), this);
    title_->setFont(orb::Theme::roundedFont(20, QFont::Bold));

    auto* header = new QHBoxLayout;
    header->setSpacing(10);
    header->addWidget(orb_);
    header->addWidget(title_);
    header->addStretch();

    floatingOrb_ = new QCheckBox(QStringLiteral("Floating orb"), this);
    floatingOrb_->setChecked(orbVisible.isOn());
    // Only the user's own toggles set the switch; changes from elsewhere are followed quietly.
    connect(floatingOrb_, &QCheckBox::clicked, &orbVisible,
            [&orbVisible](bool checked) { orbVisible.setIsOn(checked); });
    connect(&orbVisible, &core::OrbVisibility::isOnChanged, floatingOrb_, &QCheckBox::setChecked);

    restart_ = new QPushButton(QStringLiteral("Restart Pelu"), this);
    connect(restart_, &QPushButton::clicked, this, [relaunch = std::move(relaunch)] {
        if (relaunch)
            relaunch();
    });
    quit_ = new QPushButton(QStringLiteral("Quit Pelu"), this);
    quit_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    connect(quit_, &QPushButton::clicked, this, [quit = std::move(quit)] {
        if (quit)
            quit();
    });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(18, 14, 18, 18);
    layout->setSpacing(12);
    layout->addLayout(header);
    layout->addWidget(floatingOrb_);
    layout->addStretch();
    layout->addWidget(restart_);
    layout->addWidget(quit_);
}

} // namespace pelu::windows
