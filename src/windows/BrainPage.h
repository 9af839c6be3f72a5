#pragma once

#include "core/BrainMode.h"

#include <QWidget>

class QLabel;

namespace pelu::core {
class Pelu;
}

namespace pelu::windows {

class BrainOptionRow;
class LocalBrainHelp;
class PageTitle;

// The welcome's page that chooses the brain: a card for the on-device brain (a model server on
// this computer) and one for Claude, each marked "Ready" while it can answer; a click on a card
// sets the model's brain mode. While the on-device brain is chosen but not ready, the page says
// what to run and offers "Check again"; while Claude is chosen without a key, a note says where
// to add it. The page takes no key. It follows the model.
class BrainPage : public QWidget {
    Q_OBJECT

public:
    explicit BrainPage(core::Pelu& pelu, QWidget* parent = nullptr);

    // Sets the model's brain mode, also when it is the one chosen already.
    void select(core::BrainMode mode);

    PageTitle& title() const { return *title_; }
    BrainOptionRow& localOption() const { return *local_; }
    BrainOptionRow& cloudOption() const { return *cloud_; }
    LocalBrainHelp& localHelp() const { return *localHelp_; }
    QLabel& keyNote() const { return *keyNote_; }

private:
    void sync();

    core::Pelu& pelu_;
    PageTitle* title_ = nullptr;
    BrainOptionRow* local_ = nullptr;
    BrainOptionRow* cloud_ = nullptr;
    LocalBrainHelp* localHelp_ = nullptr;
    QLabel* keyNote_ = nullptr;
};

} // namespace pelu::windows
