#pragma once

#include "orb/CardButton.h"

#include <QPainterPath>
#include <QSize>
#include <QString>
#include <functional>
#include <vector>

namespace pelu::orb {

// A numbered answer row: a round badge with the number and a title of at most two lines. The
// prominent row is drawn dark on the brand gradient.
class ChoiceRow : public CardButton {
    Q_OBJECT

public:
    ChoiceRow(int number, QString title, bool prominent, std::function<void()> action,
              QWidget* parent = nullptr);

    static constexpr int maxTitleLines = 2;
    // Around the badge and the title, and between them; the question options keep the same.
    static constexpr int paddingX = 10;
    static constexpr int paddingY = 8;
    static constexpr int gap = 9;

    int number() const { return number_; }
    const QString& title() const { return title_; }
    bool prominent() const { return prominent_; }
    std::vector<QString> shownTitle() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    QPainterPath hitShape() const override;
    void paintEvent(QPaintEvent* event) override;

private:
    int number_;
    QString title_;
    bool prominent_;
};

} // namespace pelu::orb
