#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

class QLabel;

namespace pelu::windows {

// One status line of the brain picker: a 7 px dot in the status colour, level with the first
// line, beside the label (12 px semibold, in the same colour) over the detail (10.5 px, in the
// secondary text colour), which wraps onto as many lines as it needs.
class StatusPill : public QWidget {
    Q_OBJECT

public:
    static constexpr int dotSize = 7;
    static constexpr int dotTop = 5;

    explicit StatusPill(QWidget* parent = nullptr);

    void set(const QColor& color, const QString& label, const QString& detail);

    QColor color() const { return color_; }
    QLabel& label() const { return *label_; }
    QLabel& detail() const { return *detail_; }

private:
    class Dot;

    Dot* dot_ = nullptr;
    QLabel* label_ = nullptr;
    QLabel* detail_ = nullptr;
    QColor color_;
};

} // namespace pelu::windows
