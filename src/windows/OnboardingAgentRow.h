#pragma once

#include "bridge/Agent.h"

#include <QWidget>

class QLabel;
class QPushButton;

namespace pelu::windows {

// One coding agent on the welcome's AI-tools page, on a rounded card: its name, whether it is
// connected, and while it is not, a "Connect" button that asks for it to be connected.
class OnboardingAgentRow : public QWidget {
    Q_OBJECT

public:
    OnboardingAgentRow(bridge::Agent agent, bool connected, QWidget* parent = nullptr);

    bridge::Agent agent() const { return agent_; }
    void setConnected(bool connected);
    bool connected() const { return connected_; }

    // The name shown for an agent, and what its row says while it is not connected.
    static QString name(bridge::Agent agent);
    static QString notConnectedText(bridge::Agent agent);

    QLabel& nameLabel() const { return *name_; }
    QLabel& status() const { return *status_; }
    QPushButton& connectButton() const { return *connect_; }

signals:
    void connectRequested(bridge::Agent agent);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bridge::Agent agent_;
    bool connected_ = false;
    QLabel* name_ = nullptr;
    QLabel* status_ = nullptr;
    QPushButton* connect_ = nullptr;
};

} // namespace pelu::windows
