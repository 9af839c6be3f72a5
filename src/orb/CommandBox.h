#pragma once

#include "bridge/ToolCall.h"

#include <QSize>
#include <QString>
#include <QWidget>
#include <utility>

class QTextEdit;

namespace pelu::orb {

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

} // namespace pelu::orb
