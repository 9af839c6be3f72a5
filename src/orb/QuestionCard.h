#pragma once

#include "bridge/Choice.h"
#include "bridge/ClaudeQuestion.h"
#include "orb/AnswerCard.h"
#include "orb/CardButton.h"
#include "orb/CardHeader.h"
#include "orb/CardScrollArea.h"
#include "orb/CardText.h"
#include "orb/HUDButton.h"
#include "orb/OptionRow.h"
#include "orb/ToolChip.h"

#include <QColor>
#include <QString>
#include <QWidget>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

class QGraphicsOpacityEffect;
class QLineEdit;

namespace pelu::orb {

// The card on which the user answers an agent's multiple-choice questions: for each question,
// pick one option (or several where the question allows it) or type an answer into its
// "Other…" field. All answers go out at once through answered() as Choice::answers, keyed by the
// questions' own texts; "Answer in the terminal" hands the whole ask back (skipped()). With a
// single single-answer question a pick answers at once; otherwise "Send" does, enabled only once
// every question has an answer. 360 wide; the height grows with the questions up to the height
// limit, beyond which the questions scroll between the header and the footer, which stay in
// view. Its surface (Theme::hudCard with tint()) is painted by the parent.
//
// What the agent wrote is shown through cleanText; the answers carry the original texts.
// Clicks count only once the card has settled (see ClickGuard).
class QuestionCard : public AnswerCard {
    Q_OBJECT

public:
    QuestionCard(QString project, QString agent, std::vector<bridge::ClaudeQuestion> questions,
                 int waiting, QWidget* parent = nullptr);

    static constexpr int spacing = 12;
    static constexpr int blockSpacing = 7;
    static constexpr int sendLabelWidth = 96;
    static constexpr qreal disabledOpacity = 0.4;

    // The colour of the card surface's wash.
    static QColor tint();

    // Whether one of the "Other…" fields has the user typing.
    bool keyboardWanted() const override { return keyboardWanted_; }

    const std::vector<bridge::ClaudeQuestion>& questions() const { return questions_; }
    // The answer to `question` as it stands: the typed text, trimmed, when it holds anything;
    // else the picked labels in the options' order, joined by ", "; else none.
    std::optional<std::string> answerText(const bridge::ClaudeQuestion& question) const;
    // Every question has an answer.
    bool isComplete() const;
    // Sends every question's answer, or nothing while one is missing.
    void submit();

    CardHeader* header() const { return header_; }
    CardText* projectText() const { return project_; }
    // The parts of the question at `index`: its header chip (null without a header), its text,
    // its options and its "Other…" field.
    ToolChip* headerChip(std::size_t index) const { return blocks_.at(index).chip; }
    CardText* questionText(std::size_t index) const { return blocks_.at(index).text; }
    const std::vector<OptionRow*>& optionRows(std::size_t index) const {
        return blocks_.at(index).options;
    }
    QLineEdit* otherField(std::size_t index) const { return blocks_.at(index).other; }
    CardButton* terminalButton() const { return terminal_; }
    // The scrolling part that holds the questions.
    CardScrollArea* scrollArea() const { return scroll_; }
    // The questions scroll: they do not all fit under the height limit.
    bool scrolls() const;
    // "Send", or null where a pick answers at once.
    HUDButton* sendButton() const { return send_; }
    // The opacity "Send" is drawn at: dimmed while an answer is missing.
    qreal sendOpacity() const;

signals:
    // "Answer in the terminal".
    void skipped();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Block {
        ToolChip* chip = nullptr;
        CardText* text = nullptr;
        std::vector<OptionRow*> options;
        QLineEdit* other = nullptr;
    };

    // With one single-answer question a pick is the answer; otherwise "Send" sends.
    bool picksAnswer() const;
    void pick(const std::string& label, const std::string& key, bool multi);
    void typed(const std::string& key, const QString& text);
    void returnPressed();
    void skip();
    // Shows the state of every question asked as `key`, and the state of "Send".
    void refresh(const std::string& key);
    void refreshSend();
    bool isOtherField(const QObject* object) const;
    void setKeyboardWanted(bool wanted);
    void relayout() override;

    std::vector<bridge::ClaudeQuestion> questions_;
    // By question text: the picked option labels, and the text of the "Other…" field.
    std::map<std::string, std::set<std::string>> picked_;
    std::map<std::string, QString> other_;
    bool keyboardWanted_ = false;
    CardHeader* header_ = nullptr;
    CardText* project_ = nullptr;
    // The questions' blocks live on the sheet, inside the scroll area.
    QWidget* sheet_ = nullptr;
    CardScrollArea* scroll_ = nullptr;
    std::vector<Block> blocks_;
    CardButton* terminal_ = nullptr;
    HUDButton* send_ = nullptr;
    QGraphicsOpacityEffect* sendEffect_ = nullptr;
};

} // namespace pelu::orb
