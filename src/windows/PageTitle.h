#pragma once

#include <QWidget>

class QLabel;

namespace pelu::windows {

// A page's heading: the title in 22 px bold over the subtitle in the secondary colour, which
// wraps onto as many lines as it needs.
class PageTitle : public QWidget {
    Q_OBJECT

public:
    PageTitle(const QString& title, const QString& subtitle, QWidget* parent = nullptr);

    QLabel& title() const { return *title_; }
    QLabel& subtitle() const { return *subtitle_; }

private:
    QLabel* title_ = nullptr;
    QLabel* subtitle_ = nullptr;
};

} // namespace pelu::windows
