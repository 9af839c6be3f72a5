#include "windows/BrainOptionRow.h"

#include "orb/Theme.h"
#include "windows/DarkLook.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace pelu::windows {

namespace {

constexpr qreal cornerRadius = 10;

// The radio mark: a ring, with a dot in it while its card is the chosen one.
class RadioMark : public QWidget {
public:
    RadioMark(const BrainOptionRow& row, QWidget* parent) : QWidget(parent), row_(row) {
        // 1 px lower, level with the title.
        setFixedSize(BrainOptionRow::markSize, BrainOptionRow::markSize + 1);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF ring = QRectF(0, 1, BrainOptionRow::markSize, BrainOptionRow::markSize)
                                .adjusted(0.75, 0.75, -0.75, -0.75);
        const QColor color = row_.selected() ? orb::Theme::accent() : orb::Theme::textTertiary();
        painter.setPen(QPen(color, 1.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(ring);
        if (row_.selected()) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(color);
            painter.drawEllipse(ring.center(), ring.width() / 4, ring.height() / 4);
        }
    }

private:
    const BrainOptionRow& row_;
};

} // namespace

BrainOptionRow::BrainOptionRow(core::BrainMode mode, const QString& title, const QString& detail,
                               QWidget* parent)
    : QAbstractButton(parent), mode_(mode) {
    setText(title);
    setAccessibleName(title);
    setAccessibleDescription(detail);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);

    mark_ = new RadioMark(*this, this);
    title_ = textLabel(title, 13, QFont::DemiBold, {}, false, this);
    badge_ = textLabel(QCoreApplication::translate("BrainOptionRow", "Ready"), 10.5,
                       QFont::DemiBold, orb::Theme::success(), false, this);
    detail_ = textLabel(detail, 11.5, QFont::Normal, orb::Theme::textSecondary(), true, this);
    for (QLabel* label : {title_, badge_, detail_})
        label->setAttribute(Qt::WA_TransparentForMouseEvents);

    auto* heading = new QHBoxLayout;
    heading->setSpacing(6);
    heading->addWidget(title_);
    heading->addWidget(badge_);
    heading->addStretch();

    auto* text = new QVBoxLayout;
    text->setSpacing(3);
    text->addLayout(heading);
    text->addWidget(detail_);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(padding, padding, padding, padding);
    layout->setSpacing(10);
    layout->addWidget(mark_, 0, Qt::AlignTop);
    layout->addLayout(text, 1);

    badge_->hide();
}

void BrainOptionRow::setSelected(bool selected) {
    if (selected == selected_)
        return;
    selected_ = selected;
    update();
    mark_->update();
}

void BrainOptionRow::setReady(bool ready) {
    ready_ = ready;
    badge_->setVisible(ready);
}

bool BrainOptionRow::hitButton(const QPoint& pos) const {
    return orb::Theme::RoundedRect{QRectF(rect()), cornerRadius}.path().contains(QPointF(pos));
}

void BrainOptionRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    orb::Theme::cardBackground(painter, rect(),
                               selected_ ? std::optional(orb::Theme::accent()) : std::nullopt);
    if (hasFocus()) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(orb::Theme::accent().lighter(130), 1.5));
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), cornerRadius,
                                cornerRadius);
    }
}

} // namespace pelu::windows
