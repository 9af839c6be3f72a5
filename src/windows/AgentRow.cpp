#include "windows/AgentRow.h"

#include "bridge/HooksInstaller.h"
#include "core/Pelu.h"
#include "orb/Theme.h"
#include "windows/DarkLook.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace pelu::windows {

using bridge::Agent;

AgentRow::AgentRow(Agent agent, core::Pelu& pelu, QWidget* parent)
    : QWidget(parent), agent_(agent), pelu_(pelu) {
    name_ = textLabel(name(agent), 12.5, QFont::Medium, {}, false, this);
    status_ = textLabel({}, 10.5, QFont::Normal, orb::Theme::textSecondary(), true, this);
    button_ = new QPushButton(this);
    button_->setFocusPolicy(Qt::StrongFocus);
    connect(button_, &QPushButton::clicked, this, &AgentRow::act);

    auto* text = new QVBoxLayout;
    text->setContentsMargins(0, 0, 0, 0);
    text->setSpacing(2);
    text->addWidget(name_);
    text->addWidget(status_);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(text, 1);
    layout->addWidget(button_, 0, Qt::AlignTop);

    connect(&pelu_, &core::Pelu::connectedChanged, this, &AgentRow::refresh);
    refresh();
}

QString AgentRow::name(Agent agent) {
    switch (agent) {
    case Agent::claude:
        return QStringLiteral("Claude Code");
    case Agent::codex:
        return QStringLiteral("Codex");
    case Agent::copilot:
        return QStringLiteral("Copilot");
    case Agent::gemini:
        return QStringLiteral("Gemini");
    case Agent::cursor:
        return QStringLiteral("Cursor");
    }
    return {};
}

QString AgentRow::statusText(Agent agent, bool connected, bool present) {
    if (connected) {
        switch (agent) {
        case Agent::gemini:
            return QStringLiteral("Gemini can't be answered from outside, so Pelu tells you when "
                                  "it's waiting and takes you to it.");
        case Agent::cursor:
            return QStringLiteral("Cursor runs its own approvals, so Pelu shows your chats and "
                                  "tells you when they're done.");
        default:
            return QStringLiteral("Connected. Answer it from Pelu.");
        }
    }
    if (!present)
        return QStringLiteral("Not installed on this computer.");
    if (agent == Agent::gemini || agent == Agent::cursor)
        return QStringLiteral("See its sessions and when it needs you.");
    return QStringLiteral("Answer its requests from Pelu.");
}

QString AgentRow::statusText() const {
    return statusText(agent_, pelu_.connected().contains(agent_), present());
}

bool AgentRow::present() const {
    return bridge::HooksInstaller(agent_).isAgentPresent();
}

void AgentRow::refresh() {
    const bool connected = pelu_.connected().contains(agent_);
    const bool isPresent = present();
    status_->setText(statusText(agent_, connected, isPresent));
    setTextColor(*status_, connected ? orb::Theme::success() : orb::Theme::textSecondary());
    const QString action = connected   ? QStringLiteral("Disconnect")
                           : isPresent ? QStringLiteral("Connect")
                                       : QString();
    button_->setText(action);
    button_->setAccessibleName(action + ' ' + name(agent_));
    button_->setVisible(!action.isEmpty());
}

void AgentRow::act() {
    // The model re-reads the connected agents; connectedChanged() then refreshes this row.
    if (pelu_.connected().contains(agent_))
        pelu_.disconnect(agent_);
    else
        pelu_.connect(agent_);
    refresh();
}

} // namespace pelu::windows
