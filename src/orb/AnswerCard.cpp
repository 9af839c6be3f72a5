#include "orb/AnswerCard.h"

namespace pelu::orb {

AnswerCard::AnswerCard(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::NoFocus);
}

void AnswerCard::showEvent(QShowEvent*) {
    guard_.appeared();
}

void AnswerCard::openNote(const QString& placeholder) {
    if (!guard_.allows() || noteField_) {
        return;
    }
    noteField_ = new NoteField(
        placeholder, note_, [this] { sendNote(); }, this);
    connect(noteField_, &NoteField::textChanged, this,
            [this](const QString& text) { note_ = text; });
    connect(noteField_, &NoteField::wantsKeyboard, this, &AnswerCard::wantsKeyboard);
    relayout();
    noteField_->show();
}

void AnswerCard::sendNote() {
    if (!guard_.allows()) {
        return;
    }
    if (noteField_) {
        noteField_->releaseKeyboardWish();
    }
    emit answered(bridge::Choice::denyWithNote(note_.toStdString()));
}

void AnswerCard::setCardHeight(int height) {
    if (height == height_)
        return;
    height_ = height;
    setFixedSize(cardWidth, height_);
    updateGeometry();
    emit heightChanged(height_);
}

} // namespace pelu::orb
