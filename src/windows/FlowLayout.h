#pragma once

#include <QLayout>
#include <QList>
#include <QRect>
#include <QSize>
#include <vector>

namespace pelu::windows {

// Sets its items side by side at their own size hints, left to right, and starts a new row
// when the next item would run past the right edge; `spacing` separates neighbours and rows.
// Items are never stretched or shrunk and sit at the top of their row; the first item of a row
// never wraps, so an item wider than the row stands alone and runs past the edge. Its height
// depends on its width.
class FlowLayout : public QLayout {
    Q_OBJECT

public:
    // The width asked for when nothing proposes one.
    static constexpr int defaultWidth = 340;

    explicit FlowLayout(int spacing, QWidget* parent = nullptr);
    ~FlowLayout() override;

    // Where items of `sizes` go inside `bounds` (only its left, top and right count).
    static std::vector<QRect> place(const std::vector<QSize>& sizes, QRect bounds, int spacing);
    // The size items of `sizes` need when the row is `width` wide: that width, and the height
    // down to the bottom of the last row (0 without items).
    static QSize fit(const std::vector<QSize>& sizes, int width, int spacing);

    void addItem(QLayoutItem* item) override;
    int count() const override { return static_cast<int>(items_.size()); }
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    int spacing() const override { return spacing_; }
    void setSpacing(int spacing) override { spacing_ = spacing; }

    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;

private:
    std::vector<QSize> itemSizes() const;

    QList<QLayoutItem*> items_;
    int spacing_;
};

} // namespace pelu::windows
