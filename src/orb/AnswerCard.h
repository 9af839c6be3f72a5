#pragma once

#include "bridge/Choice.h"
#include "orb/ClickGuard.h"
#include "orb/NoteField.h"
#include "orb/Spring.h"
#include "orb/Theme.h"

#include <QString>
#include <QTimer>
#include <QWidget>
#include <limits>
#include <optional>

class QGraphicsOpacityEffect;

namespace pelu::orb {

// What every card that answers an agent shares: 360 wide and as tall as its layout, clicks that
// count only once the card has settled (ClickGuard), and the note the user may write to the
// agent when saying no. The note field opens on a spring: the card takes its new height at once,
// so whatever holds it resizes once, and shows more of itself as the field fades in.
class AnswerCard : public QWidget {
    Q_OBJECT

public:
    static constexpr int cardWidth = Theme::HudCard::width;
    static constexpr int padding = Theme::HudCard::padding;
    static constexpr int contentWidth = cardWidth - 2 * padding;
    static constexpr int rowSpacing = 6;

    ClickGuard& guard() { return guard_; }
    // The parent tells the card while its entrance transition runs.
    void setEntering(bool entering) { guard_.setEntering(entering); }

    bool writingNote() const { return noteField_ != nullptr; }
    const QString& note() const { return note_; }
    // The note field, or null until the user chose to write one.
    NoteField* noteField() const { return noteField_; }
    // Whether a text field of the card holds the keyboard.
    virtual bool keyboardWanted() const { return noteField_ && noteField_->keyboardWanted(); }

    // The note field's Return and "Send": denies with the note as typed.
    void sendNote();

    static constexpr Spring noteSpring{0.5, 0.85};
    // How far the note field has opened at the card's clock: 0 while closed, 1 once open; the
    // spring may pass 1 a little on the way.
    double noteOpening() const;
    // Moves the opening on to the clock's now; its frame timer calls it.
    void advanceNote();

    // The card's height is kept within this where the card has a part that can scroll; none by
    // default.
    void setHeightLimit(int limit);
    int heightLimit() const { return heightLimit_; }

    // How much of the card shows from its top: all of it, except while the note field opens,
    // when the part the spring has come to. The rest is clipped off; the card's surface is to
    // be drawn as tall.
    int shownHeight() const { return shownHeight_; }

    QSize sizeHint() const override { return {cardWidth, height_}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

signals:
    void answered(const bridge::Choice& choice);
    // A text field of the card wants keyboard focus (true), or no longer does (false).
    void wantsKeyboard(bool wanted);
    // The card's height changed (a field opened).
    void heightChanged(int height);
    // shownHeight() changed.
    void shownHeightChanged(int height);

protected:
    explicit AnswerCard(QWidget* parent = nullptr);

    void showEvent(QShowEvent* event) override;
    // Opens the note field (once; it stays open) and lays the card out again.
    void openNote(const QString& placeholder);
    // Places the card's parts; ends with setCardHeight().
    virtual void relayout() = 0;
    // The height the layout came to; the card takes it and shows all of it (or, while the note
    // field opens, the part of the way to it the spring has come), and reports each change.
    void setCardHeight(int height);

    ClickGuard guard_;

private:
    QString note_;
    NoteField* noteField_ = nullptr;
    int height_ = 0;
    int shownHeight_ = 0;
    int heightLimit_ = std::numeric_limits<int>::max();
    // The height the layout asks for, and the one before the note field opened.
    int laidOutHeight_ = 0;
    int closedHeight_ = 0;
    std::optional<double> noteOpenedAt_;
    QGraphicsOpacityEffect* noteFade_ = nullptr;
    QTimer noteFrames_;
};

} // namespace pelu::orb
