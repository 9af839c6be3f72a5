#pragma once

#include "bridge/Agent.h"

#include <QString>
#include <QWidget>

class QLabel;
class QPushButton;

namespace pelu::core {
class Pelu;
}

namespace pelu::windows {

// One coding agent in the list of AI tools: its name, a sentence on what Pelu does for it
// (green once connected), and on the right "Disconnect" while it is connected, "Connect"
// while its folder is in the home folder, else no button. The buttons call the model's
// disconnect or connect; the row follows the model's connected agents and looks at the
// agent's folder again on refresh().
class AgentRow : public QWidget {
    Q_OBJECT

public:
    AgentRow(bridge::Agent agent, core::Pelu& pelu, QWidget* parent = nullptr);

    // "Claude Code", "Codex", "Copilot", "Gemini", "Cursor".
    static QString name(bridge::Agent agent);
    // The status sentence for the agent in that state.
    static QString statusText(bridge::Agent agent, bool connected, bool present);
    QString statusText() const;

    bridge::Agent agent() const { return agent_; }
    QLabel& nameLabel() const { return *name_; }
    QLabel& statusLabel() const { return *status_; }
    QPushButton& button() const { return *button_; }

    // Shows the model's state and the agent's presence as they are now.
    void refresh();

private:
    bool present() const;
    void act();

    bridge::Agent agent_;
    core::Pelu& pelu_;
    QLabel* name_ = nullptr;
    QLabel* status_ = nullptr;
    QPushButton* button_ = nullptr;
};

} // namespace pelu::windows
