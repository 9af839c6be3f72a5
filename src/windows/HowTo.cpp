#include "windows/HowTo.h"

#include "orb/Theme.h"
#include "windows/DarkLook.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>
#include <cmath>

namespace pelu::windows {

namespace {

// The key in its chip. A key too wide for the chip widens it, so the whole key sits inside.
class KeyChip : public QWidget {
public:
    KeyChip(const QString& key, QWidget* parent) : QWidget(parent) {
        setFont(orb::Theme::roundedFont(10.5, QFont::Bold));
        setKey(key);
    }

    void setKey(const QString& key) {
        key_ = key;
        setAccessibleName(key);
        const qreal keyWidth = QFontMetricsF(font()).horizontalAdvance(key_);
        setFixedSize(
            std::max(HowTo::chipWidth, static_cast<int>(std::ceil(keyWidth)) + 2 * widePadding),
            HowTo::chipHeight);
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF frame(rect());
        QColor fill = orb::Theme::accent();
        fill.setAlphaF(0.12f);
        QColor stroke = orb::Theme::accent();
        stroke.setAlphaF(0.3f);
        const orb::Theme::RoundedRect shape{frame, 6};
        painter.fillPath(shape.path(), fill);
        painter.strokePath(shape.inset(0.5).path(), QPen(stroke, 1));
        painter.setPen(orb::Theme::accent());
        painter.drawText(QRectF(rect()), Qt::AlignCenter | Qt::TextSingleLine, key_);
    }

private:
    static constexpr int widePadding = 6;
    QString key_;
};

} // namespace

const HowTo::Text& HowTo::talk(bool fnReady) {
    static const Text text{QStringLiteral("fn"), QStringLiteral("Hold fn, speak, let go"),
                           QStringLiteral("Works anywhere. Your words appear next to the orb as "
                                          "you talk.")};
    static const Text withoutFn{QStringLiteral("Hey"), QStringLiteral("Say “Hey Pelu”, then speak"),
                                QStringLiteral("With “Listen for Hey Pelu” on. Your words appear "
                                               "next to the orb as you talk.")};
    return fnReady ? text : withoutFn;
}

const std::vector<HowTo::Text>& HowTo::whenAsked(bool fnReady) {
    static const std::vector<Text> rows{
        {QStringLiteral("1·2·3"), QStringLiteral("Permissions"),
         QStringLiteral("Yes, Yes and don't ask again, or No with a note for the AI.")},
        {QStringLiteral("?"), QStringLiteral("Questions"),
         QStringLiteral("Pick an answer on the card; it goes straight back.")},
        {QStringLiteral("▤"), QStringLiteral("Plans"),
         QStringLiteral("Read the plan, then start building or keep planning.")},
        {QStringLiteral("Ctrl+Alt+Super+Y"), QStringLiteral("Allow from anywhere"),
         QStringLiteral("Ctrl+Alt+Super+N denies. Or hold fn and say “allow” or “deny”.")},
    };
    static const std::vector<Text> withoutFn = [] {
        std::vector<Text> same = rows;
        same.back().detail = QStringLiteral("Ctrl+Alt+Super+N denies. Both keys work in any app.");
        return same;
    }();
    return fnReady ? rows : withoutFn;
}

HowTo::HowTo(const Text& text, QWidget* parent) : QWidget(parent) {
    chip_ = new KeyChip(text.key, this);
    title_ = textLabel(text.title, 12.5, QFont::Medium, {}, true, this);
    detail_ = textLabel(text.detail, 10.5, QFont::Normal, orb::Theme::textSecondary(), true, this);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    layout->addWidget(chip_, 0, Qt::AlignTop);
    layout->addLayout(column({title_, detail_}), 1);
    setFocusPolicy(Qt::NoFocus);
}

void HowTo::setText(const Text& text) {
    static_cast<KeyChip*>(chip_)->setKey(text.key);
    title_->setText(text.title);
    detail_->setText(text.detail);
}

} // namespace pelu::windows
