#pragma once

#include "core/BrainMode.h"

#include <QAbstractButton>
#include <QString>

class QLabel;

namespace pelu::windows {

// One brain to choose on the welcome's Brain page, as a card that takes a click anywhere on it:
// a radio mark, the title with a green "Ready" badge while that brain can answer, and the detail,
// which wraps onto as many lines as it needs. The chosen card has the filled mark and an
// accent-tinted background. The title and detail are shown as written.
class BrainOptionRow : public QAbstractButton {
    Q_OBJECT

public:
    static constexpr int padding = 11;
    static constexpr int markSize = 14;

    BrainOptionRow(core::BrainMode mode, const QString& title, const QString& detail,
                   QWidget* parent = nullptr);

    // The brain mode this card stands for.
    core::BrainMode mode() const { return mode_; }

    void setSelected(bool selected);
    bool selected() const { return selected_; }
    void setReady(bool ready);
    bool ready() const { return ready_; }

    QLabel& titleLabel() const { return *title_; }
    QLabel& badge() const { return *badge_; }
    QLabel& detailLabel() const { return *detail_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    // Inside the card's rounded outline, also where it shows nothing.
    bool hitButton(const QPoint& pos) const override;

private:
    core::BrainMode mode_;
    bool selected_ = false;
    bool ready_ = false;
    QWidget* mark_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* badge_ = nullptr;
    QLabel* detail_ = nullptr;
};

} // namespace pelu::windows
