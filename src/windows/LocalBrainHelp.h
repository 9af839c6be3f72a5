#pragma once

#include <QWidget>

class QLabel;
class QPushButton;

namespace pelu::core {
class Pelu;
}

namespace pelu::windows {

// What to do while the on-device brain is not ready: which model server to run, where and with
// which model (the address and model the on-device brain asks for), and "Check again", which
// asks that server now and brings the model's readiness up to date. The button is inert until
// the answer is in.
class LocalBrainHelp : public QWidget {
    Q_OBJECT

public:
    explicit LocalBrainHelp(core::Pelu& pelu, QWidget* parent = nullptr);

    // "Run a model server such as Ollama at http://127.0.0.1:11434/v1 with llama3.2."
    QString howToRun() const;

    // Reads the server's address and model again.
    void refresh();
    void checkAgain();

    QLabel& hint() const { return *hint_; }
    QPushButton& checkAgainButton() const { return *checkAgain_; }

signals:
    // The probe has answered and the model's readiness is up to date.
    void checked();

private:
    core::Pelu& pelu_;
    QLabel* hint_ = nullptr;
    QPushButton* checkAgain_ = nullptr;
};

} // namespace pelu::windows
