/*
 * Lays out one checkable button per label on a rounded track, where choosing one unchecks the
 * others. Clicks and code both go through setCurrentIndex(), which sets the check states, stores
 * the index and emits the signal when the index has changed. The control paints the track, and
 * each segment paints its own fill, ring and label over it.
 */
#include "windows/SegmentedControl.h"

#include "orb/Theme.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QPainter>
#include <cmath>

namespace pelu::windows {

namespace {

constexpr int segmentHeight = 22;
constexpr int segmentPadding = 12;
constexpr int trackInset = 2;
// The chosen segment's corner radius is this less trackInset, 7 − 2 = 5, so that its corners
// follow the track's.
constexpr qreal trackRadius = 7;

// One segment: its label over the accent when chosen; a ring while it has the focus.
class Segment : public QAbstractButton {
public:
    Segment(const QString& label, QWidget* parent) : QAbstractButton(parent) {
        setText(label);
        setAccessibleName(label);
        setCheckable(true);
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

    QSize sizeHint() const override {
        // Rounded up so that a label of fractional width still fits: 40.3 px becomes 41, plus 24
        // of padding makes 65.
        return {static_cast<int>(std::ceil(face_.advance(text()))) + 2 * segmentPadding,
                segmentHeight};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (!isEnabled())
            painter.setOpacity(0.4);
        const QRectF area = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        if (isChecked()) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(orb::Theme::accent());
            painter.drawRoundedRect(area, trackRadius - trackInset, trackRadius - trackInset);
        }
        if (hasFocus()) {
            painter.setBrush(Qt::NoBrush);
            painter.setPen(QPen(orb::Theme::accent().lighter(130), 1.5));
            painter.drawRoundedRect(area.adjusted(0.75, 0.75, -0.75, -0.75), trackRadius - 3,
                                    trackRadius - 3);
        }
        painter.setPen(isChecked() ? orb::Theme::background() : QColor(Qt::white));
        face_.draw(painter, QRectF(rect()), Qt::AlignCenter | Qt::TextSingleLine, text());
    }

private:
    const orb::TextFont face_ = orb::Theme::roundedText(11.5, QFont::Medium);
};

} // namespace

SegmentedControl::SegmentedControl(const QStringList& labels, QWidget* parent) : QWidget(parent) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(trackInset, trackInset, trackInset, trackInset);
    layout->setSpacing(0);
    for (const QString& label : labels) {
        auto* segment = new Segment(label, this);
        // Taken before the push_back() below, so it is this segment's own position; the lambda
        // keeps a copy.
        const int index = static_cast<int>(segments_.size());
        // A click on the chosen segment keeps it chosen.
        connect(segment, &QAbstractButton::clicked, this, [this, index] {
            segments_[static_cast<size_t>(index)]->setChecked(true);
            setCurrentIndex(index);
        });
        segments_.push_back(segment);
        layout->addWidget(segment);
    }
    // Matches the initial current_ of 0 and emits nothing. front() must not be called on an empty
    // list.
    if (!segments_.empty())
        segments_.front()->setChecked(true);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void SegmentedControl::setCurrentIndex(int index) {
    if (index < -1 || index >= count())
        return;
    // Done before the test for an unchanged index, so the buttons are put right even when only
    // their check states were off.
    for (int i = 0; i < count(); ++i)
        segments_[static_cast<size_t>(i)]->setChecked(i == index);
    if (index == current_)
        return;
    current_ = index;
    update();
    // Comes last, so that a slot asking for currentIndex() gets the new value.
    emit currentIndexChanged(index);
}

void SegmentedControl::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgbF(1, 1, 1, 0.08));
    painter.drawRoundedRect(QRectF(rect()), trackRadius, trackRadius);
}

} // namespace pelu::windows
