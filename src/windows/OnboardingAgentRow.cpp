#include "windows/OnboardingAgentRow.h"

#include "orb/Theme.h"
#include "windows/DarkLook.h"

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
    name_ = textLabel(name(agent), 13, QFont::Medium, Qt::white, true, this);
    status_ = textLabel(QString(), 11, QFont::Normal, orb::Theme::textSecondary(), true, this);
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
    setTextColor(*status_, connected ? orb::Theme::success() : orb::Theme::textSecondary());
    connect_->setVisible(!connected);
}

void OnboardingAgentRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    orb::Theme::cardBackground(painter, rect());
}

} // namespace pelu::windows
