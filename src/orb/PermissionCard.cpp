/*
 * Builds a permission request as one column of widgets and turns the row picked into a signal or a
 * note field. A Wording supplies the texts and the rows with their actions; the constructor makes
 * a numbered ChoiceRow for each, and a pick goes through `act`. `relayout` then stacks the widgets
 * from the top and derives the card's height from where the column ends.
 */
#include "orb/PermissionCard.h"

#include "bridge/Text.h"
#include "orb/Theme.h"

#include <algorithm>

namespace pelu::orb {

PermissionCard::Wording PermissionCard::permissionWording(const QString& agent,
                                                          const std::optional<QString>& alwaysLabel,
                                                          bool fnReady) {
    Wording wording;
    wording.title = QStringLiteral("Permission request");
    wording.color = Theme::danger();
    wording.rows.push_back({Action::allow, QStringLiteral("Yes"), true});
    // The order here fixes the numbers shown: with a label the note row is 3, without one it is 2.
    if (alwaysLabel) {
        wording.rows.push_back({Action::allowAlways, *alwaysLabel, false});
    }
    wording.rows.push_back(
        {Action::note,
         QStringLiteral("No, and tell ") + agent + QStringLiteral(" what to do differently"),
         false});
    wording.notePlaceholder =
        QStringLiteral("What should ") + agent + QStringLiteral(" do instead? (optional)");
    wording.fnHint = true;
    wording.fnReady = fnReady;
    return wording;
}

PermissionCard::PermissionCard(QString project, QString agent, const bridge::ToolCall& tool,
                               int waiting, std::optional<QString> alwaysLabel, QWidget* parent)
    : PermissionCard(std::move(project), tool, waiting, permissionWording(agent, alwaysLabel),
                     parent) {}

PermissionCard::PermissionCard(QString project, const bridge::ToolCall& tool, int waiting,
                               Wording wording, QWidget* parent)
    : AnswerCard(parent), wording_(std::move(wording)) {
    header_ = new CardHeader(wording_.title, wording_.color, waiting, this);
    project_ = new CardText(bridge::cleanText(project), Theme::roundedFont(16, QFont::DemiBold),
                            Theme::white(1), 1, this);
    wantsToUse_ = new CardText(QStringLiteral("wants to use"), Theme::roundedFont(12),
                               Theme::textSecondary(), 1, this);
    chip_ = new ToolChip(bridge::cleanText(tool.name), this);
    box_ = new CommandBox(tool, this);
    // Without a detail `detail_` stays unset, and the layout leaves no gap for it.
    if (tool.detail) {
        detail_ = new CardText(bridge::cleanText(*tool.detail), Theme::roundedText(11.5),
                               Theme::textSecondary(), 2, this);
    }
    int number = 1;
    for (const Row& row : wording_.rows) {
        // The handler captures a copy of the action, so it does not depend on the row it came
        // from.
        const Action action = row.action;
        rows_.push_back(new ChoiceRow(
            number++, bridge::cleanText(row.title), row.prominent, [this, action] { act(action); },
            this));
    }
    // `fnReady` only selects between the spoken hint and the key hint; without `fnHint` neither is
    // made.
    if (wording_.fnHint && wording_.fnReady) {
        fnHint_ = new FnHint(
            QStringLiteral("Hold fn and say \u201Callow\u201D or \u201Cdeny\u201D"), this);
    } else if (wording_.fnHint) {
        fnHint_ = new FnHint(QStringLiteral("+Y allows, +N denies"), this,
                             QStringLiteral("Ctrl+Alt+Super"));
    }
    // Last, because the layout dereferences the widgets made above.
    relayout();
}

void PermissionCard::act(Action action) {
    // While the guard refuses, a pick is dropped rather than kept for later, and that includes
    // opening the note.
    if (!guard_.allows()) {
        return;
    }
    switch (action) {
    case Action::allow:
        emit answered(bridge::Choice::allow());
        break;
    case Action::allowAlways:
        emit answered(bridge::Choice::allowAlways());
        break;
    // Emits nothing yet: the row only opens the text field.
    case Action::note:
        beginNote();
        break;
    case Action::terminal:
        emit leftToTerminal();
        break;
    }
}

void PermissionCard::beginNote() {
    openNote(wording_.notePlaceholder);
}

void PermissionCard::relayout() {
    const int x = padding;
    const int w = contentWidth;
    int y = padding;
    // The gap goes before an item, never after it, so the column ends flush with its last item:
    // heights 20 and 30 with a gap of 8 take 58.
    bool first = true;
    // Places the next item of the card's column.
    const auto place = [&](QWidget* widget, int h, int gap = spacing) {
        if (!first) {
            y += gap;
        }
        first = false;
        widget->setGeometry(x, y, w, h);
        y += h;
    };

    const int headerHeight = CardHeader::lineHeight();
    if (!first) {
        y += spacing;
    }
    first = false;
    header_->setGeometry(CardHeader::frame(QRect(x, y, w, headerHeight)));
    y += headerHeight;

    // The project and, below it, "wants to use" with the tool's chip.
    place(project_, project_->heightForWidth(w));
    // A tighter gap than `spacing` ties this line to the project name above it.
    y += 3;
    const int wordsWidth = std::min(wantsToUse_->naturalWidth(), w);
    const int wordsHeight = wantsToUse_->heightForWidth(wordsWidth);
    const QSize chip = chip_->sizeHint();
    // The words keep their width and the chip gets what is left after a gap of 5. With 300
    // available and words 80 wide, a chip wanting 240 is cut to 215; the inner max keeps the upper
    // bound from falling below 0, which clamp requires.
    const int chipWidth = std::clamp(chip.width(), 0, std::max(w - wordsWidth - 5, 0));
    const int lineHeight = std::max(wordsHeight, chip.height());
    // Both are centred on the taller one: words 15 high beside a chip 21 high start 3 lower, the
    // chip at the top of the line.
    wantsToUse_->setGeometry(x, y + (lineHeight - wordsHeight) / 2, wordsWidth, wordsHeight);
    chip_->setGeometry(x + wordsWidth + 5, y + (lineHeight - chip.height()) / 2, chipWidth,
                       chip.height());
    y += lineHeight;

    place(box_, box_->heightForWidth(w));
    if (detail_) {
        place(detail_, detail_->heightForWidth(w));
    }
    bool firstRow = true;
    for (ChoiceRow* row : rows_) {
        // The first choice is set off from the block above by the normal gap; the following ones
        // use `rowSpacing` and read as a group.
        place(row, row->heightForWidth(w), firstRow ? spacing : rowSpacing);
        firstRow = false;
    }
    // The field takes space only once it exists, so the card's height depends on a layout made
    // after it opens.
    if (noteField()) {
        place(noteField(), noteField()->sizeHint().height());
    }
    if (fnHint_) {
        place(fnHint_, fnHint_->sizeHint().height());
    }
    y += padding;
    // `y` now includes the bottom padding, so it is the full height of the card.
    setCardHeight(y);
}

} // namespace pelu::orb
