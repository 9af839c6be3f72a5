#include "orb/CardTransitions.h"

#include <QPainter>
#include <QWidget>
#include <gtest/gtest.h>

using namespace pelu::orb;

namespace {

// A card of one colour that counts how often it is drawn.
class PlainCard : public QWidget {
public:
    using QWidget::QWidget;
    int paints = 0;
    QColor color = Qt::red;

protected:
    void paintEvent(QPaintEvent*) override {
        ++paints;
        QPainter(this).fillRect(rect(), color);
    }
};

} // namespace

TEST(CardTransitionsTest, ACardInTransitionIsPicturedOnceAndAnewWhenItChangesSize) {
    QWidget window;
    window.resize(300, 200);
    auto* card = new PlainCard(&window);
    card->setGeometry(20, 20, 100, 60);
    double now = 0;
    CardTransitions transitions([&now] { return now; });
    const Spring spring{0.5, 1};
    transitions.enter(card, QPointF(0, 0), spring);
    // The window draws the card at every frame of the transition.
    auto frame = [&] {
        now += 1 / 60.0;
        transitions.advance();
        return window.grab().toImage();
    };
    for (int i = 0; i < 10; ++i)
        frame();
    ASSERT_TRUE(transitions.moving(card));
    EXPECT_EQ(card->paints, 1) << "the card's picture is taken once";

    // The card grows and turns blue: the next frame pictures it anew and shows it so.
    card->color = Qt::blue;
    card->resize(200, 60);
    const QImage grown = frame();
    EXPECT_EQ(card->paints, 2);
    // Where the card has grown it is blue over the window's grey.
    const QColor right = grown.pixelColor(20 + 150, 20 + 30);
    EXPECT_GT(right.blue(), right.red() + 40);

    // Told to leave, it is pictured as it is then: turned green, it shows green.
    card->color = Qt::green;
    transitions.leave(card, QPointF(0, 0), spring);
    const QImage leaving = frame();
    EXPECT_EQ(card->paints, 3);
    const QColor left = leaving.pixelColor(20 + 50, 20 + 30);
    EXPECT_GT(left.green(), left.blue() + 40);
    frame();
    EXPECT_EQ(card->paints, 3);

    // Once it has gone, nothing is left of the picture.
    transitions.stop(card);
    EXPECT_EQ(card->graphicsEffect(), nullptr);
}
