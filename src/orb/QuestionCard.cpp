/*
 * Lets the user answer a list of questions by picking options or typing, and sends all answers
 * together. picked_ and other_ hold the state, keyed by question text; pick() and typed() change
 * them, and refresh() then brings the rows, the fields and "Send" into line. answerText() derives
 * each answer from the two maps, and both isComplete() and submit() build on it. relayout() stacks
 * the questions on a sheet inside a scroll area and fits that between the header and the footer.
 */
#include "orb/QuestionCard.h"

#include "bridge/Text.h"
#include "orb/CardField.h"
#include "orb/Theme.h"

#include <QGraphicsOpacityEffect>
#include <QLineEdit>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <limits>

namespace pelu::orb {

namespace {

TextFont questionFont() {
    return Theme::roundedText(13.5, QFont::Medium);
}

TextFont terminalFont() {
    return Theme::roundedText(11.5);
}

// A button without chrome: its text alone, dimmed while pressed.
class PlainButton : public CardButton {
public:
    PlainButton(QString text, TextFont font, QColor color, std::function<void()> action,
                QWidget* parent)
        : CardButton(std::move(action), parent), text_(std::move(text)), font_(std::move(font)),
          color_(color) {}

    QSize sizeHint() const override {
        // Text widths are fractional; rounding up keeps the last glyph from being cut off.
        return {static_cast<int>(std::ceil(font_.advance(text_))),
                static_cast<int>(std::ceil(font_.height()))};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::TextAntialiasing);
        if (pressed()) {
            painter.setOpacity(PressStyle::pressedOpacity);
        }
        painter.setPen(color_);
        font_.draw(painter, QRectF(rect()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                   text_);
    }

private:
    QString text_;
    TextFont font_;
    QColor color_;
};

// What the questions sit on: it draws the rounded field behind each of its line edits.
class QuestionSheet : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The fields are looked up at each paint, so the sheet needs no list of them. Only direct
        // children count, as their geometry is in the sheet's own coordinates.
        for (const QLineEdit* field : findChildren<QLineEdit*>(Qt::FindDirectChildrenOnly)) {
            paintCardFieldWell(painter, QRectF(field->geometry()));
        }
    }
};

// However little room there is, this much of the questions shows.
constexpr int minimumSheetHeight = 80;

} // namespace

QColor QuestionCard::tint() {
    return Theme::accent();
}

QuestionCard::QuestionCard(QString project, QString agent,
                           std::vector<bridge::ClaudeQuestion> questions, int waiting,
                           QWidget* parent)
    : AnswerCard(parent), questions_(std::move(questions)) {
    header_ = new CardHeader(QStringLiteral("Question from ") + bridge::cleanText(agent), tint(),
                             waiting, this);
    project_ = new CardText(bridge::cleanText(project), Theme::roundedFont(16, QFont::DemiBold),
                            QColor(Qt::white), 1, this);
    sheet_ = new QuestionSheet;
    scroll_ = new CardScrollArea(sheet_, this);

    for (const bridge::ClaudeQuestion& q : questions_) {
        Block block;
        // The key is the original text, not the cleaned one, because the answers go out under it.
        // Questions with the same text therefore share one state.
        const std::string key = q.question;
        if (q.header) {
            block.chip = new ToolChip(bridge::cleanText(*q.header), sheet_);
        }
        block.text = new CardText(bridge::cleanText(q.question), questionFont(), QColor(Qt::white),
                                  std::numeric_limits<int>::max(), sheet_);
        int number = 1;
        for (const bridge::ClaudeQuestion::Option& option : q.options) {
            const bool multi = q.multiSelect;
            block.options.push_back(new OptionRow(
                number++, option, false, multi,
                [this, label = option.label, key, multi] { pick(label, key, multi); }, sheet_));
        }

        auto* other = new QLineEdit(sheet_);
        styleCardField(*other, cardFieldFont(), QStringLiteral("Other\u2026"));
        other->installEventFilter(this);
        // textChanged also fires when refresh() sets the text; typed() recognises that echo and
        // stops there.
        connect(other, &QLineEdit::textChanged, this,
                [this, key](const QString& text) { typed(key, text); });
        connect(other, &QLineEdit::returnPressed, this, &QuestionCard::returnPressed);
        block.other = other;
        blocks_.push_back(std::move(block));
    }

    terminal_ = new PlainButton(
        QStringLiteral("Answer in the terminal"), terminalFont(), Theme::textTertiary(),
        [this] { skip(); }, this);
    // Where a pick answers at once there is no "Send", and send_ and sendEffect_ both stay null; a
    // typed answer then goes out with Return.
    if (!picksAnswer()) {
        send_ = new HUDButton(
            QStringLiteral("Send"), true, sendLabelWidth, [this] { submit(); }, this);
        sendEffect_ = new QGraphicsOpacityEffect(send_);
        send_->setGraphicsEffect(sendEffect_);
        refreshSend();
    }
    relayout();
}

bool QuestionCard::picksAnswer() const {
    return questions_.size() == 1 && !questions_.front().multiSelect;
}

std::optional<std::string> QuestionCard::answerText(const bridge::ClaudeQuestion& question) const {
    if (const auto typed = other_.find(question.question); typed != other_.end()) {
        const QString text = typed->second.trimmed();
        // A field holding only blanks does not count as typed, so the picks below still apply.
        if (!text.isEmpty()) {
            return text.toStdString();
        }
    }
    const auto set = picked_.find(question.question);
    if (set == picked_.end()) {
        return std::nullopt;
    }
    std::string answer;
    bool any = false;
    // Walks the options rather than the set, which is sorted by label. With the options Red and
    // Blue both picked, the answer is "Red, Blue", where the set would give Blue first.
    for (const bridge::ClaudeQuestion::Option& option : question.options) {
        if (set->second.contains(option.label)) {
            if (any) {
                answer += ", ";
            }
            answer += option.label;
            any = true;
        }
    }
    // Unpicking the last option leaves an empty set in the map, so finding an entry is not enough
    // to have an answer.
    if (!any) {
        return std::nullopt;
    }
    return answer;
}

bool QuestionCard::isComplete() const {
    // The optional counts as true when it holds a value. With no questions at all the result is
    // true.
    return std::all_of(questions_.begin(), questions_.end(),
                       [this](const bridge::ClaudeQuestion& q) { return answerText(q); });
}

void QuestionCard::submit() {
    // "Send", Return and an answering pick all come through here, so this one check covers them
    // all.
    if (!guard_.allows()) {
        return;
    }
    std::map<std::string, std::string> answers;
    for (const bridge::ClaudeQuestion& q : questions_) {
        std::optional<std::string> answer = answerText(q);
        if (!answer) {
            // Nothing has been emitted yet, so a missing answer leaves the card as it was.
            return;
        }
        answers[q.question] = std::move(*answer);
    }
    setKeyboardWanted(false);
    // Last: whoever hears it may end the card.
    emit answered(bridge::Choice::withAnswers(std::move(answers)));
}

void QuestionCard::pick(const std::string& label, const std::string& key, bool multi) {
    if (!guard_.allows()) {
        return;
    }
    std::set<std::string>& set = picked_[key];
    if (multi) {
        // erase() returns how many labels it removed; 0 means the option was not picked, so it is
        // added. A second pick thus undoes the first.
        if (!set.erase(label)) {
            set.insert(label);
        }
    } else {
        // Picking the same option again keeps it picked; a single answer can be changed but not
        // taken back by a click.
        set = {label};
    }
    // A pick replaces whatever was typed for the question.
    other_[key] = QString();
    // Both maps must be up to date before this, since it empties the field and so calls typed(),
    // which compares against other_.
    refresh(key);
    // Kept last, because submit() emits answered() and the card may end there.
    if (picksAnswer()) {
        submit();
    }
}

// Typing leaves the picks in picked_. Text that is not blank outranks them in answerText(), and
// emptying the field makes them count again.
void QuestionCard::typed(const std::string& key, const QString& text) {
    // Stops the echo from refresh(), which would otherwise run a second time for the same text.
    if (other_[key] == text) {
        return;
    }
    other_[key] = text;
    refresh(key);
}

void QuestionCard::returnPressed() {
    if (isComplete()) {
        submit();
    }
}

void QuestionCard::skip() {
    if (!guard_.allows()) {
        return;
    }
    // The keyboard is given back before the signal, as in submit().
    setKeyboardWanted(false);
    emit skipped();
}

void QuestionCard::refresh(const std::string& key) {
    const auto set = picked_.find(key);
    const auto typedText = other_.find(key);
    // The loop goes on after a match, because several questions may have the same text.
    for (std::size_t i = 0; i < questions_.size(); ++i) {
        const bridge::ClaudeQuestion& q = questions_[i];
        if (q.question != key) {
            continue;
        }
        const Block& block = blocks_[i];
        for (std::size_t j = 0; j < q.options.size(); ++j) {
            block.options[j]->setSelected(set != picked_.end() &&
                                          set->second.contains(q.options[j].label));
        }
        const QString text = typedText != other_.end() ? typedText->second : QString();
        // Setting equal text again would move the cursor to the end while the user is typing in
        // the middle.
        if (block.other->text() != text) {
            block.other->setText(text);
        }
    }
    refreshSend();
}

void QuestionCard::refreshSend() {
    if (!send_) {
        return;
    }
    const bool complete = isComplete();
    send_->setEnabled(complete);
    // Dimmed through the effect; at full opacity the effect is off and the button paints as is.
    sendEffect_->setOpacity(complete ? 1.0 : disabledOpacity);
    sendEffect_->setEnabled(!complete);
}

qreal QuestionCard::sendOpacity() const {
    return sendEffect_ ? sendEffect_->opacity() : 1.0;
}

bool QuestionCard::isOtherField(const QObject* object) const {
    // Only pointers are compared, so a null object is simply not a match.
    return std::any_of(blocks_.begin(), blocks_.end(),
                       [object](const Block& block) { return block.other == object; });
}

void QuestionCard::setKeyboardWanted(bool wanted) {
    // The signal goes out only on a change; submit() and skip() can ask for false without checking
    // first.
    if (wanted != keyboardWanted_) {
        keyboardWanted_ = wanted;
        emit wantsKeyboard(wanted);
    }
}

bool QuestionCard::eventFilter(QObject* watched, QEvent* event) {
    if (isOtherField(watched)) {
        // The focus moving on to another "Other…" field of this card keeps the keyboard.
        const auto keeps = [this](const QObject* object) { return isOtherField(object); };
        // No value means that the event does not bear on the keyboard, and the current wish
        // stands.
        if (const std::optional<bool> wish = fieldKeyboardWish(*event, keeps)) {
            setKeyboardWanted(*wish);
        }
    }
    // The event is only observed; the field still handles it itself.
    return QWidget::eventFilter(watched, event);
}

bool QuestionCard::scrolls() const {
    return sheet_->height() > scroll_->height();
}

void QuestionCard::relayout() {
    const int x = padding;
    const int w = contentWidth;
    int y = padding;
    const int headerHeight = CardHeader::lineHeight();
    header_->setGeometry(CardHeader::frame(QRect(x, y, w, headerHeight)));
    y += headerHeight + spacing;
    const int projectHeight = project_->heightForWidth(w);
    project_->setGeometry(x, y, w, projectHeight);
    y += projectHeight;

    // The questions, one under the other on the sheet, which starts where the first would.
    int sheetY = 0;
    const auto place = [&](QWidget* widget, int h, int gap, int width = contentWidth) {
        sheetY += gap;
        widget->setGeometry(0, sheetY, width, h);
        sheetY += h;
    };
    // The gap is 0 before the first item, 7 within a question and 12 between questions.
    int gap = 0;
    for (Block& block : blocks_) {
        if (block.chip) {
            const QSize chip = block.chip->sizeHint();
            place(block.chip, chip.height(), gap, std::min(chip.width(), w));
            gap = blockSpacing;
        }
        place(block.text, block.text->heightForWidth(w), gap);
        for (OptionRow* row : block.options) {
            place(row, row->heightForWidth(w), blockSpacing);
        }
        place(block.other, cardFieldHeight(), blockSpacing);
        gap = spacing;
    }
    const int sheetHeight = sheetY;

    // The footer: "Answer in the terminal" on the left, "Send" on the right.
    const QSize terminal = terminal_->sizeHint();
    int footerHeight = terminal.height();
    QMarginsF glow;
    QSize capsule;
    if (send_) {
        glow = HUDButtonStyle{true}.glowMargins();
        const QSize hint = send_->sizeHint();
        // The size hint includes the glow. The capsule is what remains without it, and it alone
        // counts for the footer's height and alignment.
        capsule = QSize(hint.width() - qRound(glow.left() + glow.right()),
                        hint.height() - qRound(glow.top() + glow.bottom()));
        footerHeight = std::max(footerHeight, capsule.height());
    }
    // The sheet shows whole when the card fits under its limit, else as much of it as does.
    int shown = sheetHeight;
    if (!blocks_.empty()) {
        y += spacing;
        // Everything but the sheet: what lies above it, the gap below, the footer and the bottom
        // padding.
        const int rest = y + spacing + footerHeight + padding;
        if (rest + sheetHeight > heightLimit()) {
            // With a limit of 600 and a rest of 200, a sheet of 500 shows 400. With a rest of 560
            // only 40 would remain, so 80 show and the card exceeds its limit; a sheet of 60 would
            // show whole.
            shown = std::min(sheetHeight, std::max(heightLimit() - rest, minimumSheetHeight));
        }
    }
    sheet_->resize(w, sheetHeight);
    // The extra width gives the scroll bar room beside the column, so it does not narrow the
    // questions.
    scroll_->setGeometry(x, y, w + CardScrollArea::barRoom, shown);
    scroll_->setVisible(!blocks_.empty());
    y += shown;

    y += spacing;
    terminal_->setGeometry(x, y + (footerHeight - terminal.height()) / 2,
                           std::min(terminal.width(), w), terminal.height());
    if (send_) {
        // The capsule lines up with the column; its glow reaches into the padding.
        const QSize hint = send_->sizeHint();
        // Shifted right by the glow on that side: with a hint 120 wide and 10 of glow at each
        // side, the widget starts 110 left of the column's right edge and the 100 wide capsule
        // ends exactly on it.
        send_->setGeometry(x + w - capsule.width() - qRound(glow.left()),
                           y + (footerHeight - capsule.height()) / 2 - qRound(glow.top()),
                           hint.width(), hint.height());
    }
    y += footerHeight + padding;
    setCardHeight(y);
}

} // namespace pelu::orb
