#pragma once

#include "orb/CardRow.h"

#include <QString>
#include <functional>
#include <vector>

namespace pelu::orb {

// A numbered answer row: a round badge with the number and a title of at most two lines. The
// prominent row is drawn dark on the brand gradient.
class ChoiceRow : public CardRow {
    Q_OBJECT

public:
    ChoiceRow(int number, QString title, bool prominent, std::function<void()> action,
              QWidget* parent = nullptr);

    static constexpr int maxTitleLines = 2;

    int number() const { return number_; }
    const QString& title() const { return title_; }
    bool prominent() const { return prominent_; }
    std::vector<QString> shownTitle() const;

    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int number_;
    QString title_;
    bool prominent_;
};

} // namespace pelu::orb
