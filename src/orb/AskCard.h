#pragma once

#include "bridge/Choice.h"
#include "bridge/ClaudeQuestion.h"
#include "core/PermissionAsk.h"
#include "orb/PermissionCard.h"

#include <QColor>
#include <QString>
#include <QWidget>
#include <vector>

namespace pelu::core {
class Pelu;
}

namespace pelu::orb {

// The card beside the orb for the front pending ask: it picks the card for the ask's kind and
// hands every answer to the model (Pelu::answer with the source `card`, or
// Pelu::leaveToTerminal). A new front ask gets a new AskCard, so nothing typed or opened on one
// card carries over to the next.
//
// Plans and questions have no cards of their own yet: they are shown in the permission card's
// layout, with the plan or the questions in the box, so that the user can still answer, deny
// with a note, or leave the ask to the agent's terminal (standIn()).
//
// The model is called from the event loop just after the click, never inside it: the answer
// removes the ask, and whoever replaces the card may then delete it at once. An answer whose ask
// is no longer pending by then is dropped.
class AskCard : public QWidget {
    Q_OBJECT

public:
    AskCard(core::PermissionAsk ask, int waiting, core::Pelu& pelu, QWidget* parent = nullptr);

    const core::PermissionAsk& ask() const { return ask_; }
    const QUuid& askID() const { return ask_.id; }
    // True when the ask's kind has no card of its own yet and the permission layout stands in.
    bool standIn() const { return ask_.kind.kind != bridge::AskKind::Kind::permission; }
    PermissionCard& card() const { return *card_; }

    // The colour of the card surface's wash, for the parent that paints the surface.
    QColor tint() const { return card_->tint(); }
    ClickGuard& guard() { return card_->guard(); }
    // The parent tells the card while its entrance transition runs; clicks are ignored then.
    void setEntering(bool entering) { card_->setEntering(entering); }
    bool keyboardWanted() const { return card_->keyboardWanted(); }
    // How many asks wait behind this one (shown in the header).
    void setWaiting(int waiting);

    // The stand-in words and box text for plans and questions.
    static PermissionCard::Wording planWording(const QString& agent);
    static PermissionCard::Wording questionsWording(const QString& agent);
    static QString planText(const std::string& plan, const QString& agent);
    static QString questionsText(const std::vector<bridge::ClaudeQuestion>& questions);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

signals:
    // Emitted just before the model is told.
    void answered(const bridge::Choice& choice);
    void leftToTerminal();
    // A text field of the card wants keyboard focus (true), or no longer does (false). When the
    // card goes away while it wants the keyboard, its owner gives the keyboard back.
    void wantsKeyboard(bool wanted);
    // The card's size changed (the note field opened).
    void sizeChanged(QSize size);

private:
    void answer(const bridge::Choice& choice);
    void leave();
    bool stillPending() const;

    core::PermissionAsk ask_;
    core::Pelu& pelu_;
    PermissionCard* card_ = nullptr;
};

} // namespace pelu::orb
