/*
 * Shows an agent's plan in a read-only, scrolling text box, with one row below it that approves
 * the plan and one that opens an optional note. The constructor creates and styles the children,
 * then calls relayout(), which stacks them in one column and takes the card's height from the
 * running total. The text box is transparent: paintEvent() draws the well behind it from the
 * geometry that relayout() gave it.
 */
#include "orb/PlanCard.h"

#include "bridge/Text.h"
#include "orb/CardField.h"
#include "orb/Theme.h"

#include <QPainter>
#include <QScrollBar>
#include <QTextDocument>
#include <QTextEdit>

namespace pelu::orb {

QString PlanCard::planText(const QString& plan, const QString& agent) {
    // Zero characters is the only case for the fallback sentence; a plan of blanks or newlines is
    // returned as it is.
    if (plan.isEmpty()) {
        return agent + QStringLiteral("'s plan is in the terminal.");
    }
    return plan;
}

QColor PlanCard::tint() {
    return Theme::violet();
}

PlanCard::PlanCard(QString project, QString agent, QString plan, int waiting, QWidget* parent)
    : AnswerCard(parent) {
    header_ = new CardHeader(QStringLiteral("Plan ready"), tint(), waiting, this);
    project_ = new CardText(bridge::cleanText(project), Theme::roundedFont(16, QFont::DemiBold),
                            Theme::white(1), 1, this);

    planView_ = new QTextEdit(this);
    planView_->setFrameShape(QFrame::NoFrame);
    planView_->setReadOnly(true);
    planView_->setUndoRedoEnabled(false);
    planView_->setAcceptRichText(false);
    // Selectable with the mouse (it can be copied), but never a keyboard target.
    planView_->setFocusPolicy(Qt::NoFocus);
    planView_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    planView_->setLineWrapMode(QTextEdit::WidgetWidth);
    // With the horizontal bar off, a long path or identifier without spaces has to break inside
    // the word, or its end would be out of reach.
    planView_->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    planView_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    planView_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    planView_->setAutoFillBackground(false);
    // The viewport is a widget of its own and needs this too, or it could cover the well painted
    // beneath.
    planView_->viewport()->setAutoFillBackground(false);
    planView_->setFont(Theme::roundedFont(12));
    // The padding scrolls with the text.
    planView_->document()->setDocumentMargin(planPadding);
    QPalette palette = planView_->palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::Text, Theme::white(0.88));
    QColor highlight = Theme::accent();
    highlight.setAlphaF(0.35f);
    palette.setColor(QPalette::Highlight, highlight);
    palette.setColor(QPalette::HighlightedText, Qt::white);
    planView_->setPalette(palette);
    planView_->verticalScrollBar()->setStyleSheet(QStringLiteral(
        "QScrollBar:vertical { width: 6px; background: transparent; margin: 6px 2px 6px 0; }"
        "QScrollBar::handle:vertical { background: rgba(255, 255, 255, 90); border-radius: 2px;"
        " min-height: 18px; }"
        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
        "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }"));
    // Plain text only: asterisks, backticks and tags appear as the agent typed them.
    planView_->setPlainText(bridge::cleanText(planText(plan, agent)));

    rows_.push_back(new ChoiceRow(
        1, QStringLiteral("Yes, start building"), true,
        [this] {
            // The guard is asked when the click arrives, so a click that comes too early is
            // dropped, not kept for later.
            if (guard_.allows()) {
                emit answered(bridge::Choice::allow());
            }
        },
        this));
    rows_.push_back(new ChoiceRow(
        2, QStringLiteral("No, keep planning"), false, [this] { beginNote(); }, this));
    // Last, because relayout() uses the header, project line and plan box without null checks.
    relayout();
}

void PlanCard::beginNote() {
    openNote(QStringLiteral("What should change in the plan? (optional)"));
}

void PlanCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The box is a direct child, so its geometry is already in the card's coordinates.
    paintCardFieldWell(painter, QRectF(planView_->geometry()));
}

void PlanCard::relayout() {
    const int x = padding;
    const int w = contentWidth;
    // y is the bottom edge of what has been placed so far; each item adds its gap first, then its
    // height. The plan box, for example, moves y on by 11 + 210 = 221.
    int y = padding;
    // Places the next item of the card's column, `gap` below the one before.
    const auto place = [&](QWidget* widget, int h, int gap = spacing) {
        y += gap;
        widget->setGeometry(x, y, w, h);
        y += h;
    };

    const int headerHeight = CardHeader::lineHeight();
    header_->setGeometry(CardHeader::frame(QRect(x, y, w, headerHeight)));
    // The column advances by the line height alone, whatever rectangle CardHeader::frame()
    // returned.
    y += headerHeight;
    place(project_, project_->heightForWidth(w));
    place(planView_, planHeight);
    bool firstRow = true;
    for (ChoiceRow* row : rows_) {
        place(row, row->heightForWidth(w), firstRow ? spacing : rowSpacing);
        firstRow = false;
    }
    // The note field exists only once the note has been opened; until then it takes no room.
    if (noteField()) {
        place(noteField(), noteField()->sizeHint().height());
    }
    y += padding;
    setCardHeight(y);
}

} // namespace pelu::orb
