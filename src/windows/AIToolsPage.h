#pragma once

#include "bridge/Agent.h"

#include <QWidget>
#include <vector>

class QVBoxLayout;

namespace pelu::core {
class Pelu;
}

namespace pelu::windows {

class OnboardingAgentRow;
class PagePoint;

// The welcome's page that connects the coding agents: one row for each agent whose own folder
// is in the home folder, in the agents' order, with a "Connect" button while it is not
// connected; the Codex trust step while Codex is connected; where the settings are backed up.
// The rows follow the model's connected agents, and sync() looks for agents again.
class AIToolsPage : public QWidget {
    Q_OBJECT

public:
    explicit AIToolsPage(core::Pelu& pelu, QWidget* parent = nullptr);

    // Takes in agents installed or removed since, and what is connected now.
    void sync();

    const std::vector<OnboardingAgentRow*>& rows() const { return rows_; }
    OnboardingAgentRow* row(bridge::Agent agent) const;
    PagePoint& codexPoint() const { return *codexPoint_; }

private:
    core::Pelu& pelu_;
    QVBoxLayout* rowsLayout_ = nullptr;
    std::vector<OnboardingAgentRow*> rows_;
    PagePoint* codexPoint_ = nullptr;
};

} // namespace pelu::windows
