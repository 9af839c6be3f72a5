#pragma once

#include "orb/CardButton.h"
#include "orb/TextFont.h"

#include <QSize>
#include <QString>
#include <functional>

namespace pelu::orb {

// The "Settings" link at the foot of the sessions card: a gear and the word, in the accent.
class SettingsLink : public CardButton {
    Q_OBJECT

public:
    explicit SettingsLink(std::function<void()> action, QWidget* parent = nullptr);

    static QString title() { return QStringLiteral("Settings"); }
    static TextFont font();
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace pelu::orb
