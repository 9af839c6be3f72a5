#pragma once

#include "bridge/Choice.h"
#include "orb/AnswerCard.h"
#include "orb/ClickGuard.h"

#include <QEvent>
#include <QPaintEvent>
#include <QRegion>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>
#include <memory>
#include <utility>
#include <vector>

namespace pelu::test {

// A left click on the widget's middle; fails the test when there is no widget.
inline void click(QWidget* widget) {
    ASSERT_NE(widget, nullptr);
    QTest::mouseClick(widget, Qt::LeftButton);
}

// A real double-click as the window system delivers it: press, release, double-click, release.
inline void doubleClick(QWidget* widget, QPoint at = {}) {
    QTest::mouseClick(widget, Qt::LeftButton, {}, at);
    QTest::mouseDClick(widget, Qt::LeftButton, {}, at);
    QTest::mouseRelease(widget, Qt::LeftButton, {}, at);
}

// Every paint event that reaches any widget of a tree, with the widget it reached.
class PaintRecorder : public QObject {
public:
    explicit PaintRecorder(QWidget* root) {
        root->installEventFilter(this);
        for (QWidget* child : root->findChildren<QWidget*>())
            child->installEventFilter(this);
    }
    std::vector<std::pair<QWidget*, QRegion>> events;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            events.emplace_back(static_cast<QWidget*>(watched),
                                static_cast<QPaintEvent*>(event)->region());
        return false;
    }
};

// A card on screen (offscreen) on a hand-driven clock, its answers collected.
template <class Card> class CardFixture : public ::testing::Test {
protected:
    // Puts `made` on screen; with `settle`, past the time in which its clicks are refused.
    Card& mount(std::unique_ptr<Card> made, bool settle) {
        card = std::move(made);
        card->guard().setClock([this] { return now; });
        QObject::connect(card.get(), &orb::AnswerCard::answered,
                         [this](const bridge::Choice& choice) { choices.push_back(choice); });
        card->show();
        if (settle)
            now += orb::ClickGuard::settleSeconds;
        return *card;
    }

    double now = 1000;
    std::unique_ptr<Card> card;
    std::vector<bridge::Choice> choices;
};

} // namespace pelu::test
