#pragma once

#include "bridge/SessionBoard.h"
#include "bridge/Time.h"
#include "orb/Avatar.h"
#include "orb/FaceWidget.h"

#include <QPointF>

namespace pelu::orb {

// A face that only shows the character of the moment in a fixed mood: never listening, never
// typing. The character is read from the user default "avatar" on every frame, so a change in
// the settings shows at once.
class OrbView : public FaceWidget {
    Q_OBJECT

public:
    OrbView(bridge::OrbMood mood, QPointF look, bool asleep, double size,
            QWidget* parent = nullptr);
    OrbView(bridge::OrbMood mood, QPointF look, bool asleep, double size, bridge::Clocks clocks,
            QWidget* parent = nullptr);

    // The face an orb view draws at `date`.
    static AvatarFace face(bridge::OrbMood mood, QPointF look, bool asleep, double size,
                           bridge::TimePoint date);
};

} // namespace pelu::orb
