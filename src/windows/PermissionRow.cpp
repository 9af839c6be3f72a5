/*
 * Builds one row whose mark, button and card tint all follow ok_. The constructor creates and lays
 * out the children, then sends the unknown state through setOk(), which updates the labels and
 * asks for a repaint. paintEvent() reads ok_ again to choose the tint.
 */
#include "windows/PermissionRow.h"

#include "orb/Theme.h"
#include "windows/DarkLook.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

namespace pelu::windows {

PermissionRow::PermissionRow(const QString& title, const QString& action, std::function<void()> run,
                             QWidget* parent)
    : QWidget(parent) {
    mark_ = new QLabel(this);
    QFont markFont(QStringLiteral("DejaVu Sans"));
    markFont.setPixelSize(14);
    mark_->setFont(markFont);
    mark_->setFixedWidth(18);
    mark_->setAlignment(Qt::AlignCenter);
    title_ = textLabel(title, 12.5, QFont::Medium, Qt::white, true, this);
    button_ = new QPushButton(action, this);
    button_->setFont(orb::Theme::roundedFont(12));
    // The title is added so that rows with the same action differ for a screen reader: "Open" and
    // "Microphone" give "Open: Microphone".
    button_->setAccessibleName(action + QStringLiteral(": ") + title);
    connect(button_, &QPushButton::clicked, this, [run = std::move(run)] {
        if (run)
            run();
    });

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(10);
    layout->addWidget(mark_);
    layout->addWidget(title_, 1);
    layout->addWidget(button_);
    ok_ = false; // so that the first setting shows
    setOk(std::nullopt);
}

QString PermissionRow::mark(std::optional<bool> ok) {
    if (!ok)
        return QStringLiteral("\u24D8");                              // a circled i
    return *ok ? QStringLiteral("\u2714") : QStringLiteral("\u25CC"); // a tick; a dotted circle
}

void PermissionRow::setOk(std::optional<bool> ok) {
    // An empty optional equals only another empty one, so a step from unknown to not met still
    // gets through.
    if (ok == ok_)
        return;
    ok_ = ok;
    mark_->setText(mark(ok));
    setTextColor(*mark_, ok == true ? orb::Theme::success() : orb::Theme::textTertiary());
    // Unknown counts as not met here: false and empty both keep the button.
    button_->setVisible(ok != true);
    update();
}

void PermissionRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    orb::Theme::cardBackground(painter, rect(),
                               ok_ == true ? std::optional(orb::Theme::success()) : std::nullopt);
}

} // namespace pelu::windows
