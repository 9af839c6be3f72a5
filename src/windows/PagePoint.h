#pragma once

#include <QString>
#include <QWidget>

class QLabel;

namespace pelu::windows {

// One point of a page: a small accent symbol in a 20 px column, then the text, which wraps onto
// as many lines as it needs.
class PagePoint : public QWidget {
    Q_OBJECT

public:
    enum class Symbol { alert, voice, sparkles, privacy, trusted, copies, pointer };

    PagePoint(Symbol symbol, const QString& text, QWidget* parent = nullptr);

    // The character drawn for a symbol.
    static QString glyph(Symbol symbol);

    QLabel& symbol() const { return *symbol_; }
    QLabel& text() const { return *text_; }

private:
    QLabel* symbol_ = nullptr;
    QLabel* text_ = nullptr;
};

} // namespace pelu::windows
