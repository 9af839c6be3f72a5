#include "windows/OnboardingAgentRow.h"

#include "orb/Theme.h"
#include "windows/Labels.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace pelu::windows {

using bridge::Agent;

QString OnboardingAgentRow::name(Agent agent) {
    return QString::fromUtf8(bridge::productName(agent));
}

QString OnboardingAgentRow::notConnectedText(Agent agent) {
    switch (agent) {
    case Agent::claude:
    case Agent::codex:
    case Agent::copilot:
        return tr("Answer it from Pelu.");
    case Agent::gemini:
    case Agent::cursor:
        return tr("See when it needs you.");
    }
    return {};
}

OnboardingAgentRow::OnboardingAgentRow(Agent agent, bool connected, QWidget* parent)
    : QWidget(parent), agent_(agent) {
    name_ = wrappingLabel(name(agent), orb::Theme::roundedFont(13, QFont::Medium), Qt::white, this);
    status_ =
        wrappingLabel(QString(), orb::Theme::roundedFont(11), orb::Theme::textSecondary(), this);
    connect_ = new QPushButton(tr("Connect"), this);
    connect_->setFont(orb::Theme::roundedFont(12));
    connect_->setAccessibleName(tr("Connect %1").arg(name(agent)));
    QObject::connect(connect_, &QPushButton::clicked, this,
                     [this] { emit connectRequested(agent_); });

    auto* text = new QVBoxLayout;
    text->setSpacing(2);
    text->addWidget(name_);
    text->addWidget(status_);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->addLayout(text, 1);
    layout->addWidget(connect_, 0, Qt::AlignTop);

    connected_ = !connected; // so that the first setting shows
    setConnected(connected);
}

void OnboardingAgentRow::setConnected(bool connected) {
    if (connected == connected_)
        return;
    connected_ = connected;
    status_->setText(connected ? tr("Connected.") : notConnectedText(agent_));
    QPalette palette = status_->palette();
    palette.setColor(QPalette::WindowText,
                     connected ? orb::Theme::success() : orb::Theme::textSecondary());
    status_->setPalette(palette);
    connect_->setVisible(!connected);
}

void OnboardingAgentRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    orb::Theme::cardBackground(painter, rect());
}

} // namespace pelu::windows
