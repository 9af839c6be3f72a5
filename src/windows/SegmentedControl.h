#pragma once

#include <QStringList>
#include <QWidget>
#include <vector>

class QAbstractButton;

namespace pelu::windows {

// A row of mutually exclusive segments in one rounded track, the chosen one filled with the
// accent. Each segment is its own button named after its label, so Tab reaches every segment
// and Space picks the focused one. Sized to its segments.
//
// currentIndexChanged() is emitted for every change of the chosen segment, a click's or
// setCurrentIndex()'s: views that follow the model set it under a QSignalBlocker.
class SegmentedControl : public QWidget {
    Q_OBJECT

public:
    SegmentedControl(const QStringList& labels, QWidget* parent = nullptr);

    int count() const { return static_cast<int>(segments_.size()); }
    // -1 while no segment is chosen.
    int currentIndex() const { return current_; }
    // -1 chooses none; other out-of-range indexes are ignored.
    void setCurrentIndex(int index);
    QAbstractButton& segment(int index) const { return *segments_.at(index); }

signals:
    void currentIndexChanged(int index);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<QAbstractButton*> segments_;
    int current_ = 0;
};

} // namespace pelu::windows
