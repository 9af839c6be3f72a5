#pragma once

#include "orb/HUDButton.h"

#include <QSize>
#include <QString>
#include <QWidget>
#include <functional>

class QLineEdit;

namespace pelu::orb {

// A one-line note field with a "Send" button. Return in the field and the button both call
// `send`; an empty note is sent too. The field never takes focus by itself; a click into it
// asks for the keyboard (wantsKeyboard(true)), and leaving the window gives it back.
class NoteField : public QWidget {
    Q_OBJECT

public:
    NoteField(QString placeholder, QString text, std::function<void()> send,
              QWidget* parent = nullptr);

    static constexpr int sendLabelWidth = 64;

    QString text() const;
    QString placeholder() const;
    QLineEdit* lineEdit() const { return edit_; }
    HUDButton* sendButton() const { return button_; }
    bool keyboardWanted() const { return keyboardWanted_; }
    // Gives the keyboard back if the field had asked for it.
    void releaseKeyboardWish() { setKeyboardWanted(false); }

    QSize sizeHint() const override;

signals:
    void textChanged(const QString& text);
    void wantsKeyboard(bool wanted);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void setKeyboardWanted(bool wanted);

    QLineEdit* edit_;
    HUDButton* button_;
    std::function<void()> send_;
    bool keyboardWanted_ = false;
};

} // namespace pelu::orb
