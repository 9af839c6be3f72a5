#pragma once

#include <QString>
#include <QWidget>

class QLabel;
class QVBoxLayout;

namespace pelu::windows {

// A titled card around one group of settings: a caption line (the title in capitals on the
// left, an optional note on the right) over a box with the theme's card fill, 12 px inside.
// Callers put their rows into content(), a vertical layout aligned left.
class Section : public QWidget {
    Q_OBJECT

public:
    static constexpr int captionSpacing = 7;
    static constexpr int padding = 12;

    Section(const QString& title, const QString& note = {}, int contentSpacing = 10,
            QWidget* parent = nullptr);

    QLabel& titleLabel() const { return *title_; }
    // None without a note.
    QLabel* noteLabel() const { return note_; }
    QWidget& box() const { return *box_; }
    QVBoxLayout& content() const { return *content_; }

private:
    QLabel* title_ = nullptr;
    QLabel* note_ = nullptr;
    QWidget* box_ = nullptr;
    QVBoxLayout* content_ = nullptr;
};

} // namespace pelu::windows
