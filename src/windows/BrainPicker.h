#pragma once

#include <QString>
#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;

namespace pelu::core {
class Pelu;
}

namespace pelu::windows {

class LocalBrainHelp;
class SegmentedControl;
class StatusPill;

// Which brain answers questions, and the cloud brain's key: the content of the settings'
// "Brain" section. Two segments choose the brain mode. Under "On-device · free" a status line
// says whether the model server on this computer answers, and while it does not, why, what to
// run and "Check again". Under "Claude · smarter" (and under any other stored mode, which
// chooses no segment) a status line says whether a key is stored, with "Add key" or "Change
// key" opening a password field with "Save", and a caption saying where the key is kept.
//
// The typed key lives only in the field: "Save" (or Return) hands it to the model, which stores
// it in the keyring (or removes the stored one when the field is blank), then empties and closes
// the field; "Cancel" closes it and keeps the text for the next opening of the same picker. The
// stored key is never read back. Until the keyring has answered, the status line says "Saving…"
// and no other key can be opened or saved. Everything else follows the model.
//
// Shown, or switched to the on-device brain, while that brain is not ready, the picker asks the
// model server again at once, so that the reason it shows is the server's answer of now.
class BrainPicker : public QWidget {
    Q_OBJECT

public:
    explicit BrainPicker(core::Pelu& pelu, QWidget* parent = nullptr);

    // What the field's placeholder shows: how every key of the Messages API begins.
    static QString keyPlaceholder();
    // Where the key is kept and where to get one.
    static QString keyCaption();
    // The detail of the ready on-device brain, naming the model it runs.
    static QString localReadyDetail(const QString& model);
    // The detail of the key's status line while the keyring has yet to answer a save.
    static QString savingDetail();
    // The detail of the on-device brain that is not ready when no reason can be told.
    static QString localUnavailableFallback();

    bool editing() const { return editing_; }
    // Opens or closes the key field.
    void toggleEditing();
    // Hands the typed key to the model, then empties and closes the field.
    void saveKey();

    SegmentedControl& modePicker() const { return *modes_; }
    QWidget& localPart() const { return *localPart_; }
    StatusPill& localStatus() const { return *localStatus_; }
    LocalBrainHelp& localHelp() const { return *localHelp_; }
    QWidget& cloudPart() const { return *cloudPart_; }
    StatusPill& keyStatus() const { return *keyStatus_; }
    QPushButton& keyButton() const { return *keyButton_; }
    QWidget& keyRow() const { return *keyRow_; }
    QLineEdit& keyField() const { return *keyField_; }
    QPushButton& saveButton() const { return *save_; }
    QLabel& caption() const { return *caption_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    // Asks the model server again while the on-device brain is chosen and not ready.
    void lookAgain();
    // Shows the model's brain mode and state and this picker's own, writing nothing back.
    void sync();
    void chooseMode(int index);

    core::Pelu& pelu_;
    bool editing_ = false;
    SegmentedControl* modes_ = nullptr;
    QWidget* localPart_ = nullptr;
    StatusPill* localStatus_ = nullptr;
    LocalBrainHelp* localHelp_ = nullptr;
    QWidget* cloudPart_ = nullptr;
    StatusPill* keyStatus_ = nullptr;
    QPushButton* keyButton_ = nullptr;
    QWidget* keyRow_ = nullptr;
    QLineEdit* keyField_ = nullptr;
    QPushButton* save_ = nullptr;
    QLabel* caption_ = nullptr;
};

} // namespace pelu::windows
