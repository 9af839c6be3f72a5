/*
 * Puts a caption line above a self-painting box and leaves the box's layout open for callers. The
 * constructor builds everything; rows added to content() afterwards become children of the box,
 * since the layout is installed on it.
 */
#include "windows/Section.h"

#include "orb/Theme.h"
#include "windows/DarkLook.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace pelu::windows {

namespace {

// The box under the caption, on the untinted card background.
class CardBox : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        orb::Theme::cardBackground(painter, QRectF(rect()));
    }
};

} // namespace

Section::Section(const QString& title, const QString& note, int contentSpacing, QWidget* parent)
    : QWidget(parent) {
    title_ = captionLabel(title, orb::Theme::textTertiary(), this);
    auto* caption = new QHBoxLayout;
    caption->setContentsMargins(4, 0, 4, 0);
    caption->addWidget(title_, 0, Qt::AlignBaseline);
    caption->addStretch();
    // An empty note creates no label and leaves note_ null, so callers of noteLabel() must check
    // it.
    if (!note.isEmpty()) {
        note_ = textLabel(note, 10.5, QFont::Normal, orb::Theme::textTertiary(), false, this);
        caption->addWidget(note_, 0, Qt::AlignBaseline);
    }

    box_ = new CardBox(this);
    content_ = new QVBoxLayout(box_);
    content_->setContentsMargins(padding, padding, padding, padding);
    content_->setSpacing(contentSpacing);
    // Rows stay at the top when the box gets more height than they need.
    content_->setAlignment(Qt::AlignTop);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(captionSpacing);
    layout->addLayout(caption);
    layout->addWidget(box_);
    setAccessibleName(title);
}

} // namespace pelu::windows
