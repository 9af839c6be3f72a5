#include "orb/NoteField.h"

#include "orb/CardFonts.h"
#include "orb/Theme.h"

#include <QFocusEvent>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QLineEdit>
#include <QPainter>
#include <algorithm>
#include <utility>

namespace pelu::orb {

namespace {

constexpr int fieldPadX = 10;
constexpr int fieldPadY = 7;
constexpr int noteGap = 6;

// QLineEdit keeps this much of its own inside the text margins, on each side.
constexpr int lineEditMargin = 2;
constexpr int notePixels = 12;
constexpr int smallestNotePixels = 9;

QFont noteFont(int pixels = notePixels) {
    return Theme::roundedFont(pixels);
}

} // namespace

void styleCardField(QLineEdit& field, const QFont& font, const QString& placeholder) {
    field.setFrame(false);
    field.setFont(font);
    field.setPlaceholderText(placeholder);
    field.setTextMargins(fieldPadX, 0, fieldPadX, 0);
    field.setFocusPolicy(Qt::ClickFocus);
    field.setAutoFillBackground(false);
    QPalette palette = field.palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::Text, Qt::white);
    palette.setColor(QPalette::PlaceholderText, Theme::textTertiary());
    palette.setColor(QPalette::Highlight, Theme::withOpacity(Theme::accent(), 0.35));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    field.setPalette(palette);
}

NoteField::NoteField(QString placeholder, QString text, std::function<void()> send, QWidget* parent)
    : QWidget(parent), edit_(new QLineEdit(this)), send_(std::move(send)) {
    edit_->setText(text);
    styleCardField(*edit_, noteFont(), placeholder);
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

int NoteField::fieldHeight() const {
    return ceilInt(QFontMetricsF(noteFont()).height()) + 2 * fieldPadY;
}

QSize NoteField::sizeHint() const {
    const int w = width() > 0 ? width() : Theme::HudCard::contentWidth;
    return {w, std::max(fieldHeight(), button_->sizeHint().height())};
}

void NoteField::resizeEvent(QResizeEvent*) {
    const QSize button = button_->sizeHint();
    const int fieldWidth = std::max(width() - noteGap - button.width(), 1);
    edit_->setGeometry(0, (height() - fieldHeight()) / 2, fieldWidth, fieldHeight());
    // The line edit cuts a placeholder that does not fit short with "…": the font steps down
    // until the whole prompt shows (the field keeps its height).
    const int textWidth = fieldWidth - 2 * fieldPadX - 2 * lineEditMargin;
    int pixels = notePixels;
    while (pixels > smallestNotePixels &&
           QFontMetrics(noteFont(pixels)).horizontalAdvance(edit_->placeholderText()) > textWidth)
        --pixels;
    edit_->setFont(noteFont(pixels));
    button_->setGeometry(width() - button.width(), (height() - button.height()) / 2, button.width(),
                         button.height());
}

void NoteField::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(Theme::RoundedRect{QRectF(edit_->geometry()), 10}.path(), Theme::cardFill());
}

void NoteField::setKeyboardWanted(bool wanted) {
    if (wanted != keyboardWanted_) {
        keyboardWanted_ = wanted;
        emit wantsKeyboard(wanted);
    }
}

bool NoteField::eventFilter(QObject* watched, QEvent* event) {
    if (watched == edit_) {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            // The user clicked into the field to type: the panel has to take the keyboard.
            setKeyboardWanted(true);
            break;
        case QEvent::FocusOut:
            // Leaving the window (or any other move of the focus) gives the keyboard back; the
            // field's own context menu does not.
            if (static_cast<QFocusEvent*>(event)->reason() != Qt::PopupFocusReason) {
                setKeyboardWanted(false);
            }
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace pelu::orb
