#include "windows/HowTo.h"

#include "orb/Theme.h"
#include "windows/DarkLook.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>
#include <cmath>

namespace pelu::windows {

namespace {

// The key in its chip, which keeps its width so that the titles beside the chips stay in line.
// A key too wide for one line ("Ctrl+Alt+Super+Y") breaks after a "+" onto a second, at a
// smaller size where it must, and the chip grows taller.
class KeyChip : public QWidget {
public:
    KeyChip(const QString& key, QWidget* parent) : QWidget(parent) { setKey(key); }

    void setKey(const QString& key) {
        setAccessibleName(key);
        const qreal room = HowTo::chipWidth - 2 * sidePadding;
        qreal size = fullSize;
        const auto faceAt = [](qreal px) { return orb::Theme::roundedText(px, QFont::Bold); };
        face_ = faceAt(size);
        lines_ = {key};
        if (face_.advance(key) > room) {
            // Broken after the "+" nearest the middle.
            const qsizetype middle = key.size() / 2;
            qsizetype at = -1;
            for (qsizetype i = key.indexOf(u'+'); i >= 0; i = key.indexOf(u'+', i + 1)) {
                if (at < 0 || std::abs(i - middle) < std::abs(at - middle))
                    at = i;
            }
            if (at > 0 && at + 1 < key.size())
                lines_ = {key.left(at + 1), key.mid(at + 1)};
            const auto widest = [&] {
                qreal most = 0;
                for (const QString& line : lines_)
                    most = std::max(most, face_.advance(line));
                return most;
            };
            // Half a pixel at a time, down to the smallest size.
            while (widest() > room && size > smallestSize) {
                size = std::max(size - sizeStep, smallestSize);
                face_ = faceAt(size);
            }
        }
        const int lineHeight = static_cast<int>(std::ceil(face_.height()));
        setFixedSize(HowTo::chipWidth,
                     std::max(HowTo::chipHeight,
                              static_cast<int>(lines_.size()) * lineHeight + 2 * topPadding));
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
        face_.draw(painter, QRectF(rect()), Qt::AlignCenter, lines_.join(u'\n'));
    }

private:
    static constexpr qreal fullSize = 10.5;
    static constexpr qreal smallestSize = 8;
    static constexpr qreal sizeStep = 0.5;
    static constexpr int sidePadding = 4;
    static constexpr int topPadding = 3;
    QStringList lines_;
    orb::TextFont face_;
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
