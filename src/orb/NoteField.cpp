/*
 * Joins a line edit and a button into one row and lays both out by hand on each resize. Return and
 * the button run the same callback, text changes are passed on as a signal, and an event filter on
 * the line edit turns its events into keyboard wishes, which are announced only when they change.
 */
#include "orb/NoteField.h"

#include "orb/CardField.h"
#include "orb/Theme.h"

#include <QFontMetrics>
#include <QLineEdit>
#include <QPainter>
#include <algorithm>
#include <optional>
#include <utility>

namespace pelu::orb {

namespace {

constexpr int noteGap = 6;

// QLineEdit keeps this much of its own inside the text margins, on each side.
constexpr int lineEditMargin = 2;
constexpr int smallestNotePixels = 9;

} // namespace

NoteField::NoteField(QString placeholder, QString text, std::function<void()> send, QWidget* parent)
    : QWidget(parent), edit_(new QLineEdit(this)), send_(std::move(send)) {
    // Set before textChanged is connected, so the initial text sends no signal.
    edit_->setText(text);
    styleCardField(*edit_, cardFieldFont(), placeholder);
    edit_->installEventFilter(this);
    connect(edit_, &QLineEdit::textChanged, this, &NoteField::textChanged);
    connect(edit_, &QLineEdit::returnPressed, this, [this] {
        if (send_) {
            send_();
        }
    });

    button_ = new HUDButton(
        QStringLiteral("Send"), false, sendLabelWidth,
        [this] {
            if (send_) {
                send_();
            }
        },
        this);
}

QString NoteField::text() const {
    return edit_->text();
}

QString NoteField::placeholder() const {
    return edit_->placeholderText();
}

QSize NoteField::sizeHint() const {
    const int w = width() > 0 ? width() : Theme::HudCard::contentWidth;
    return {w, std::max(cardFieldHeight(), button_->sizeHint().height())};
}

void NoteField::resizeEvent(QResizeEvent*) {
    const QSize button = button_->sizeHint();
    // The button keeps its full width and the field takes the rest: at width 300, 300 - 6 - 64 =
    // 230. The floor of 1 holds when the row is too narrow for both.
    const int fieldWidth = std::max(width() - noteGap - button.width(), 1);
    const int fieldHeight = cardFieldHeight();
    edit_->setGeometry(0, (height() - fieldHeight) / 2, fieldWidth, fieldHeight);
    // The line edit cuts a placeholder that does not fit short with "…": the font steps down
    // until the whole prompt shows (the field keeps its height).
    const QMargins margins = edit_->textMargins();
    const int textWidth = fieldWidth - margins.left() - margins.right() - 2 * lineEditMargin;
    // The search starts from the full size at every resize, so the font grows back when the field
    // widens. It stops at smallestNotePixels even if the prompt still does not fit.
    int pixels = cardFieldPixels;
    while (pixels > smallestNotePixels &&
           QFontMetrics(cardFieldFont(pixels)).horizontalAdvance(edit_->placeholderText()) >
               textWidth)
        --pixels;
    edit_->setFont(cardFieldFont(pixels));
    button_->setGeometry(width() - button.width(), (height() - button.height()) / 2, button.width(),
                         button.height());
}

void NoteField::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintCardFieldWell(painter, QRectF(edit_->geometry()));
}

void NoteField::setKeyboardWanted(bool wanted) {
    if (wanted != keyboardWanted_) {
        keyboardWanted_ = wanted;
        emit wantsKeyboard(wanted);
    }
}

bool NoteField::eventFilter(QObject* watched, QEvent* event) {
    if (watched == edit_) {
        // The test is whether there is a wish at all; a wish of false also goes through and gives
        // the keyboard back.
        if (const std::optional<bool> wish = fieldKeyboardWish(*event)) {
            setKeyboardWanted(*wish);
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace pelu::orb
