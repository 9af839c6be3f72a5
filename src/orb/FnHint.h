#pragma once

#include <QSize>
#include <QString>
#include <QWidget>

namespace pelu::orb {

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
