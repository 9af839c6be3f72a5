#pragma once

#include "bridge/Choice.h"
#include "bridge/ToolCall.h"
#include "orb/AnswerCard.h"
#include "orb/CardHeader.h"
#include "orb/CardText.h"
#include "orb/ChoiceRow.h"
#include "orb/CommandBox.h"
#include "orb/FnHint.h"
#include "orb/ToolChip.h"

#include <QColor>
#include <QString>
#include <QWidget>
#include <optional>
#include <vector>

namespace pelu::orb {

// The card on which the user answers a held tool-permission request: allow once, allow always
// (when the agent offered a standing permission), or deny with an optional note. It only
// presents the ask and reports the choice through answered(); it keeps no record of having
// answered. 360 wide, the height follows the content. Its surface (Theme::hudCard with tint())
// is painted by the parent, because the surface's shadows reach beyond the card.
//
// Clicks count only once the card has settled (see ClickGuard): never while it slides in, nor
// in its first half second on screen, nor as the second click of a double-click.
class PermissionCard : public AnswerCard {
    Q_OBJECT

public:
    // What a row does.
    enum class Action {
        allow,       // answers Choice::allow
        allowAlways, // answers Choice::allowAlways
        note,        // opens the note field; sending it answers Choice::denyWithNote
        terminal,    // leaves the ask to the agent's terminal
    };
    struct Row {
        Action action = Action::allow;
        QString title;
        bool prominent = false;
        bool operator==(const Row&) const = default;
    };
    // The words and colour of a card laid out like this one.
    struct Wording {
        QString title;
        QColor color;
        std::vector<Row> rows; // numbered from 1 in this order
        QString notePlaceholder;
        bool fnHint = true;
        // The foot hint teaches fn; where fn cannot be held, the hot keys.
        bool fnReady = true;
        bool operator==(const Wording&) const = default;
    };
    // The permission card's own: "Yes", the always-allow row when there is a label, and the
    // deny row that opens the note.
    static Wording permissionWording(const QString& agent,
                                     const std::optional<QString>& alwaysLabel,
                                     bool fnReady = true);

    // Every text from the agent (project, tool, detail, row titles) is shown through
    // cleanText, so that no control or bidirectional-format character can disguise the call.
    PermissionCard(QString project, QString agent, const bridge::ToolCall& tool, int waiting,
                   std::optional<QString> alwaysLabel, QWidget* parent = nullptr);
    PermissionCard(QString project, const bridge::ToolCall& tool, int waiting, Wording wording,
                   QWidget* parent = nullptr);

    static constexpr int spacing = 11;

    // The colour of the card surface's wash.
    QColor tint() const { return wording_.color; }
    const Wording& wording() const { return wording_; }

    // The deny row: opens the note field (once; it stays open). Sends nothing.
    void beginNote();

    CardHeader* header() const { return header_; }
    CardText* projectText() const { return project_; }
    ToolChip* toolChip() const { return chip_; }
    CommandBox* commandBox() const { return box_; }
    // The detail line, or null when the tool call has none.
    CardText* detailText() const { return detail_; }
    const std::vector<ChoiceRow*>& rows() const { return rows_; }
    FnHint* fnHint() const { return fnHint_; }

signals:
    void leftToTerminal();

private:
    void act(Action action);
    void relayout() override;

    Wording wording_;
    CardHeader* header_ = nullptr;
    CardText* project_ = nullptr;
    CardText* wantsToUse_ = nullptr;
    ToolChip* chip_ = nullptr;
    CommandBox* box_ = nullptr;
    CardText* detail_ = nullptr;
    std::vector<ChoiceRow*> rows_;
    FnHint* fnHint_ = nullptr;
};

} // namespace pelu::orb
