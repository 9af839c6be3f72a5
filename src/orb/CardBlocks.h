#pragma once

#include "bridge/ClaudeQuestion.h"
#include "bridge/Text.h"
#include "bridge/Time.h"
#include "bridge/ToolCall.h"
#include "orb/TextFont.h"

#include <QColor>
#include <QFont>
#include <QPainterPath>
#include <QScrollArea>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

class QLineEdit;
class QPainter;
class QScrollBar;
class QTextEdit;

// The building blocks of the ask cards: a title line, the box that shows a tool call, numbered
// answer rows, question options, the note field, the fn hint and the tool-name chip, plus the
// two button looks and the guard that keeps a card from answering before the user has seen it.
// Every block is a small widget that paints itself; actions go back through callbacks.
namespace pelu::orb {

// Agent and user text as a card shows it (see bridge/Text.h).
using bridge::cleanText;
using bridge::oneLine;

// A size in pixels rounded up to whole pixels.
int ceilInt(qreal value);
// The height of one line of `font`, in whole pixels.
int lineHeightOf(const TextFont& font);

// Keeps a card from answering before the user can have read it: clicks are refused while the
// card slides in, and for settleSeconds after it came on screen. Double-clicks are refused by
// the buttons themselves (CardButton).
class ClickGuard {
public:
    static constexpr double settleSeconds = 0.5;

    explicit ClickGuard(bridge::SteadyClock clock = bridge::steadySeconds)
        : clock_(std::move(clock)) {}

    void setClock(bridge::SteadyClock clock) { clock_ = std::move(clock); }
    // The card came on screen (again): the settling time starts over.
    void appeared();
    // The card's entrance transition started or ended.
    void setEntering(bool entering) { entering_ = entering; }
    bool entering() const { return entering_; }
    // Whether a click now may act.
    bool allows() const;
    // The card's steady clock, in seconds; its motions run on it too.
    double now() const { return clock_(); }

private:
    bridge::SteadyClock clock_;
    std::optional<double> appearedAt_;
    bool entering_ = false;
};

// Gives a vertical scroll bar the cards' look: a thin light handle on nothing, without arrows.
void styleThinScrollBar(QScrollBar* bar);

// The part of a card that scrolls when the card would be taller than the screen: no frame and
// no background of its own, the wheel scrolls it, and only a thin bar (styleThinScrollBar) shows
// while there is more to see. The content keeps its own width; make the area barRoom wider than
// the content, so that the bar sits in the card's padding beside it rather than over it.
class CardScrollArea : public QScrollArea {
    Q_OBJECT

public:
    explicit CardScrollArea(QWidget* content, QWidget* parent = nullptr);

    static constexpr int barWidth = 6;
    // The bar's width and the gap between it and the content.
    static constexpr int barRoom = barWidth + 3;
};

// Fonts of the cards: the rounded face (Theme), and a monospaced one for code: at a whole pixel
// size for widgets, at any size for text the cards draw themselves.
QFont monoFont(int pixelSize, QFont::Weight weight = QFont::Normal);
QFont monoFont(double pixelSize, QFont::Weight weight = QFont::Normal) = delete;
TextFont monoText(qreal pixelSize, QFont::Weight weight = QFont::Normal);

// Plain text in one font and colour, wrapped to the widget's width, at most maxLines lines
// (a longer text ends in "…"). The text is never interpreted.
class CardText : public QWidget {
    Q_OBJECT

public:
    CardText(QString text, TextFont font, QColor color, int maxLines, QWidget* parent = nullptr);

    const QString& text() const { return text_; }
    // The lines shown at the current width.
    std::vector<QString> shownLines() const;
    // The width of the text on one line, for rows that size to it.
    int naturalWidth() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
    TextFont font_;
    QColor color_;
    int maxLines_;
};

// The press look of answer rows and options: while pressed, opacity 0.75 and a scale of 0.985
// about the centre.
struct PressStyle {
    static constexpr qreal pressedOpacity = 0.75;
    static constexpr qreal pressedScale = 0.985;
    // Sets the painter's opacity and transform for a button filling `rect`.
    static void apply(QPainter& painter, const QRectF& rect, bool pressed);
};

// The capsule button look: 13 px bold label, dark on the brand gradient with an accent glow
// when prominent, else light on a faint capsule with a thin border. Pressed: opacity 0.75 and
// scale 0.97.
struct HUDButtonStyle {
    bool prominent = false;

    static constexpr qreal pressedOpacity = 0.75;
    static constexpr qreal pressedScale = 0.97;
    static constexpr qreal verticalPadding = 8;
    static QFont font();
    // Room around the capsule for the prominent glow.
    QMarginsF glowMargins() const;
    void paint(QPainter& painter, const QRectF& capsule, const QString& label, bool pressed) const;

    bool operator==(const HUDButtonStyle&) const = default;
};

// A clickable block: a press inside its hit shape and a release inside it call the action.
// The second click of a double-click does nothing, and neither does any other button than the
// left one. Never takes keyboard focus.
class CardButton : public QWidget {
    Q_OBJECT

public:
    explicit CardButton(std::function<void()> action, QWidget* parent = nullptr);

    bool pressed() const { return pressed_; }

protected:
    // Where a press counts, in widget coordinates; the whole widget by default.
    virtual QPainterPath hitShape() const;

    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void setPressed(bool pressed);

    std::function<void()> action_;
    bool pressed_ = false;
};

// The card's title line: a pulsing dot and the title in the card's colour, and on the right
// "+N QUEUED" when further asks wait. Only the dot repaints while the line is on screen, at
// most PulseDot::frameRate times a second.
class CardHeader : public QWidget {
    Q_OBJECT

public:
    CardHeader(QString title, QColor color, int waiting, QWidget* parent = nullptr);

    // The pulse's halo grows beyond the dot's frame and the line's height: the widget reaches
    // this far beyond the line on every side, so the caller places it with frame().
    static constexpr int haloOverhang = 3;
    // The widget's geometry for a line occupying `line`.
    static QRect frame(const QRect& line) {
        return line.adjusted(-haloOverhang, -haloOverhang, haloOverhang, haloOverhang);
    }
    // The height of the line itself.
    static int lineHeight();

    // The queued count as shown ("+2 queued"), or empty when nothing waits.
    QString queuedText() const;
    // More or fewer asks wait behind this one.
    void setWaiting(int waiting);
    const QString& title() const { return title_; }
    // The part of the widget the pulse repaints.
    QRect dotRect() const;
    bool pulsing() const { return timer_.isActive(); }
    int frameInterval() const { return timer_.interval(); }
    void setClock(bridge::SteadyClock clock) { clock_ = std::move(clock); }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QString title_;
    QColor color_;
    int waiting_;
    bridge::SteadyClock clock_ = bridge::steadySeconds;
    QTimer timer_;
};

// A tool's name in a small accent capsule; elided with "…" when wider than the widget.
class ToolChip : public QWidget {
    Q_OBJECT

public:
    explicit ToolChip(QString name, QWidget* parent = nullptr);

    const QString& name() const { return name_; }
    // The name as drawn at the current width.
    QString shownName() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString name_;
};

// The box that shows what a tool call will do: "$" and the command for the agent's shell, else "›"
// and the file (home folder as "~") or the summary. The text is cleaned (cleanText), selectable
// with the mouse, wraps, and scrolls inside the box once taller than maxTextHeight.
class CommandBox : public QWidget {
    Q_OBJECT

public:
    explicit CommandBox(const bridge::ToolCall& tool, QWidget* parent = nullptr);

    static constexpr int padding = 10;
    static constexpr int maxTextHeight = 150;

    // The text the box shows for `tool`, already cleaned.
    static QString codeText(const bridge::ToolCall& tool);
    static QString prefix(const bridge::ToolCall& tool);
    // `path` with the home folder at its start written as "~".
    static QString abbreviatingHome(const QString& path);

    const QString& text() const { return text_; }
    const QString& shownPrefix() const { return prefix_; }
    QTextEdit* textView() const { return view_; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    int prefixWidth() const;
    // The height of the wrapped text at a width of the text area.
    int textHeight(int areaWidth) const;

    QString text_;
    QString prefix_;
    QTextEdit* view_;
    // The last measurement: area width and text height.
    mutable std::pair<int, int> measured_{-1, 0};
};

// A numbered answer row: a round badge with the number and a title of at most two lines. The
// prominent row is drawn dark on the brand gradient.
class ChoiceRow : public CardButton {
    Q_OBJECT

public:
    ChoiceRow(int number, QString title, bool prominent, std::function<void()> action,
              QWidget* parent = nullptr);

    static constexpr int maxTitleLines = 2;

    int number() const { return number_; }
    const QString& title() const { return title_; }
    bool prominent() const { return prominent_; }
    std::vector<QString> shownTitle() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    QPainterPath hitShape() const override;
    void paintEvent(QPaintEvent* event) override;

private:
    int number_;
    QString title_;
    bool prominent_;
};

// One option of a question: a radio mark or a check box, the label and, when there is one, the
// description below it. The number is carried, not drawn.
class OptionRow : public CardButton {
    Q_OBJECT

public:
    enum class Mark { circle, filledCircle, square, checkedSquare };

    OptionRow(int number, bridge::ClaudeQuestion::Option option, bool selected, bool multi,
              std::function<void()> action, QWidget* parent = nullptr);

    static Mark mark(bool multi, bool selected);

    int number() const { return number_; }
    const bridge::ClaudeQuestion::Option& option() const { return option_; }
    bool selected() const { return selected_; }
    bool multi() const { return multi_; }
    void setSelected(bool selected);
    bool showsDescription() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    QPainterPath hitShape() const override;
    void paintEvent(QPaintEvent* event) override;

private:
    int number_;
    bridge::ClaudeQuestion::Option option_;
    bool selected_;
    bool multi_;
};

// A capsule button in HUDButtonStyle with its label centred in a given width.
class HUDButton : public CardButton {
    Q_OBJECT

public:
    HUDButton(QString label, bool prominent, int labelWidth, std::function<void()> action,
              QWidget* parent = nullptr);

    const QString& label() const { return label_; }
    // The capsule within the widget (the rest is room for the glow).
    QRectF capsule() const;
    QSize sizeHint() const override;

protected:
    QPainterPath hitShape() const override;
    void paintEvent(QPaintEvent* event) override;

private:
    QString label_;
    HUDButtonStyle style_;
    int labelWidth_;
};

// A one-line note field with a "Send" button. Return in the field and the button both call
// `send`; an empty note is sent too. The field never takes focus by itself; a click into it
// asks for the keyboard (wantsKeyboard(true)), and leaving the window gives it back.
class NoteField : public QWidget {
    Q_OBJECT

public:
    NoteField(QString placeholder, QString text, std::function<void()> send,
              QWidget* parent = nullptr);

    static constexpr int sendLabelWidth = 64;

    QString text() const;
    QString placeholder() const;
    QLineEdit* lineEdit() const { return edit_; }
    HUDButton* sendButton() const { return button_; }
    bool keyboardWanted() const { return keyboardWanted_; }
    // Gives the keyboard back if the field had asked for it.
    void releaseKeyboardWish() { setKeyboardWanted(false); }

    QSize sizeHint() const override;

signals:
    void textChanged(const QString& text);
    void wantsKeyboard(bool wanted);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void setKeyboardWanted(bool wanted);
    int fieldHeight() const;

    QLineEdit* edit_;
    HUDButton* button_;
    std::function<void()> send_;
    bool keyboardWanted_ = false;
};

// The foot line that reminds the user of the fn key: a small key cap ("fn", or the keys that
// stand in for it) and the hint, centred in the width.
class FnHint : public QWidget {
    Q_OBJECT

public:
    explicit FnHint(QString text, QWidget* parent = nullptr, QString key = QStringLiteral("fn"));

    const QString& text() const { return text_; }
    const QString& key() const { return key_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
    QString key_;
};

} // namespace pelu::orb
