#pragma once

#include "bridge/Choice.h"
#include "orb/CardBlocks.h"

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
class PlanCard : public QWidget {
    Q_OBJECT

public:
    // The plan is shown as plain text through cleanText, so that no control or
    // bidirectional-format character can hide or reorder part of what the user approves.
    PlanCard(QString project, QString agent, QString plan, int waiting, QWidget* parent = nullptr);

    static constexpr int cardWidth = 360;
    static constexpr int padding = 15;
    static constexpr int spacing = 11;
    static constexpr int contentWidth = cardWidth - 2 * padding;
    static constexpr int rowSpacing = 6;
    // The plan box is this tall whatever the plan's length.
    static constexpr int planHeight = 210;
    static constexpr int planPadding = 10;

    // What the plan box says: the plan as the agent sent it, or, when it has no characters at
    // all, that the plan is in the agent's terminal.
    static QString planText(const QString& plan, const QString& agent);

    // The colour of the card surface's wash.
    static QColor tint();

    ClickGuard& guard() { return guard_; }
    // The parent tells the card while its entrance transition runs.
    void setEntering(bool entering) { guard_.setEntering(entering); }

    bool writingNote() const { return noteField_ != nullptr; }
    const QString& note() const { return note_; }
    bool keyboardWanted() const { return noteField_ && noteField_->keyboardWanted(); }

    // "No, keep planning": opens the note field (once; it stays open). Sends nothing.
    void beginNote();
    // The note field's Return and "Send": sends the agent back to planning with the note as
    // typed.
    void sendNote();

    CardHeader* header() const { return header_; }
    CardText* projectText() const { return project_; }
    // The scrolling box that shows the plan.
    QTextEdit* planView() const { return planView_; }
    const std::vector<ChoiceRow*>& rows() const { return rows_; }
    // The note field, or null until "No, keep planning" was clicked.
    NoteField* noteField() const { return noteField_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

signals:
    void answered(const bridge::Choice& choice);
    // The note field wants keyboard focus (true), or no longer does (false).
    void wantsKeyboard(bool wanted);
    // The card's height changed (the note field opened).
    void heightChanged(int height);

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void relayout();

    QString note_;
    ClickGuard guard_;
    CardHeader* header_ = nullptr;
    CardText* project_ = nullptr;
    QTextEdit* planView_ = nullptr;
    std::vector<ChoiceRow*> rows_;
    NoteField* noteField_ = nullptr;
    int height_ = 0;
};

} // namespace pelu::orb
