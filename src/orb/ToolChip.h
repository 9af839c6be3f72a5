#pragma once

#include <QSize>
#include <QString>
#include <QWidget>

namespace pelu::orb {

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

} // namespace pelu::orb
