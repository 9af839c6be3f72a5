#pragma once

#include "bridge/Choice.h"
#include "orb/AnswerCard.h"
#include "orb/CardHeader.h"
#include "orb/CardText.h"
#include "orb/ChoiceRow.h"

#include <QColor>
#include <QString>
#include <QWidget>
#include <vector>

class QTextEdit;

namespace pelu::orb {

// The card on which the user approves an agent's plan ("Yes, start building") or sends the
// agent back to planning with an optional note on what should change. It only presents the plan
// and reports the choice through answered(); it keeps no record of having answered. 360 wide,
// the height follows the content; the plan itself scrolls inside a box of fixed height. Its
// surface (Theme::hudCard with tint()) is painted by the parent, because the surface's shadows
// reach beyond the card.
//
// Clicks count only once the card has settled (see ClickGuard): never while it slides in, nor
// in its first half second on screen, nor as the second click of a double-click.
class PlanCard : public AnswerCard {
    Q_OBJECT

public:
    // The plan is shown as plain text through cleanText, so that no control or
    // bidirectional-format character can hide or reorder part of what the user approves.
    PlanCard(QString project, QString agent, QString plan, int waiting, QWidget* parent = nullptr);

    static constexpr int spacing = 11;
    // The plan box is this tall whatever the plan's length.
    static constexpr int planHeight = 210;
    static constexpr int planPadding = 10;

    // What the plan box says: the plan as the agent sent it, or, when it has no characters at
    // all, that the plan is in the agent's terminal.
    static QString planText(const QString& plan, const QString& agent);

    // The colour of the card surface's wash.
    static QColor tint();

    // "No, keep planning": opens the note field (once; it stays open). Sends nothing. The
    // note's Return and "Send" send the agent back to planning with the note as typed.
    void beginNote();

    CardHeader* header() const { return header_; }
    CardText* projectText() const { return project_; }
    // The scrolling box that shows the plan.
    QTextEdit* planView() const { return planView_; }
    const std::vector<ChoiceRow*>& rows() const { return rows_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void relayout() override;

    CardHeader* header_ = nullptr;
    CardText* project_ = nullptr;
    QTextEdit* planView_ = nullptr;
    std::vector<ChoiceRow*> rows_;
};

} // namespace pelu::orb
