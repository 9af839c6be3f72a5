#pragma once

#include "bridge/ClaudeQuestion.h"
#include "orb/CardRow.h"

#include <functional>

namespace pelu::orb {

// One option of a question: a radio mark or a check box, the label and, when there is one, the
// description below it. The number is carried, not drawn.
class OptionRow : public CardRow {
    Q_OBJECT

public:
    enum class Mark { circle, filledCircle, square, checkedSquare };

    OptionRow(int number, bridge::ClaudeQuestion::Option option, bool selected, bool multi,
              std::function<void()> action, QWidget* parent = nullptr);

    static Mark mark(bool multi, bool selected);

    int number() const { return number_; }
    const bridge::ClaudeQuestion::Option& option() const { return option_; }
    bool selected() const { return selected_; }
    bool multi() const { return multi_; }
    void setSelected(bool selected);
    bool showsDescription() const;

    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int number_;
    bridge::ClaudeQuestion::Option option_;
    bool selected_;
    bool multi_;
};

} // namespace pelu::orb
