#include "windows/StatusPill.h"

#include "orb/Theme.h"
#include "windows/DarkLook.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

namespace pelu::windows {

class StatusPill::Dot : public QWidget {
public:
    explicit Dot(QWidget* parent) : QWidget(parent) {
        // Padded at its top so that it sits level with the label's first line.
        setFixedSize(dotSize, dotTop + dotSize);
    }

    void setColor(const QColor& color) {
        color_ = color;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(color_);
        painter.drawEllipse(QRectF(0, dotTop, dotSize, dotSize));
    }

private:
    QColor color_;
};

StatusPill::StatusPill(QWidget* parent) : QWidget(parent) {
    dot_ = new Dot(this);
    label_ = textLabel({}, 12, QFont::DemiBold, {}, false, this);
    detail_ = textLabel({}, 10.5, QFont::Normal, orb::Theme::textSecondary(), true, this);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(dot_, 0, Qt::AlignTop);
    layout->addLayout(column({label_, detail_}, 2), 1);
}

void StatusPill::set(const QColor& color, const QString& label, const QString& detail) {
    color_ = color;
    dot_->setColor(color);
    label_->setText(label);
    setTextColor(*label_, color);
    detail_->setText(detail);
    setAccessibleName(label + QStringLiteral(": ") + detail);
}

} // namespace pelu::windows
