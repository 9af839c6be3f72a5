#pragma once

#include "bridge/Time.h"
#include "orb/Theme.h"

#include <QColor>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <optional>
#include <vector>

namespace pelu::orb {

// What the listener has heard so far, beside the orb while it listens: a pulsing dot with
// LISTENING above the words in curly quotes, or a hint of what to say before anything was
// heard. 360 wide, at most three lines of words. It stands on the untinted card surface, which
// its parent paints (the surface's shadow reaches beyond the bubble). It takes no clicks.
//
// While shown, only the dot repaints, in its own small square and at most PulseDot::frameRate
// times a second.
class TranscriptBubble : public QWidget {
    Q_OBJECT

public:
    explicit TranscriptBubble(QWidget* parent = nullptr);

    static constexpr int cardWidth = Theme::HudCard::width;
    static constexpr int maxLines = 3;
    static constexpr int paddingX = 13;
    static constexpr int paddingY = 10;
    static constexpr int spacing = 5;
    static constexpr int headerSpacing = 6;

    static QString title() { return QStringLiteral("Listening"); }
    static QString hint() {
        return QStringLiteral("Say \u201Callow\u201D, \u201Cdeny\u201D, or \u201Cwhat\u2019s my AI "
                              "doing?\u201D");
    }

    // The words heard so far; empty before anything was heard.
    void setText(const QString& text);
    const QString& text() const { return text_; }
    // Whether the hint stands in for the words (nothing heard yet).
    bool showsHint() const { return text_.isEmpty(); }
    // The body before wrapping: the hint, or the words between curly quotes.
    QString body() const;
    // The body's lines as drawn, the last ending in "…" when cut.
    std::vector<QString> shownLines() const;

    // The card surface's wash: none.
    std::optional<QColor> tint() const { return std::nullopt; }

    void setClock(bridge::SteadyClock clock) { clock_ = std::move(clock); }
    bool pulsing() const { return timer_.isActive(); }
    int frameInterval() const { return timer_.interval(); }
    // The square the pulse repaints.
    QRect dotRect() const;

    QSize sizeHint() const override;

signals:
    // The bubble's height changed (the words took another line).
    void heightChanged(int height);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    int headerHeight() const;

    QString text_;
    bridge::SteadyClock clock_ = bridge::steadySeconds;
    QTimer timer_;
};

} // namespace pelu::orb
