#pragma once

#include "bridge/SessionBoard.h"
#include "orb/FaceLayer.h"

#include <QPointF>
#include <optional>
#include <string_view>

namespace pelu::orb {

// The character drawn where the orb sits, stored under the user default "avatar".
enum class Avatar { orb, cube };

std::string_view rawValue(Avatar avatar);
// The avatar stored as `raw`, or none for an unknown value.
std::optional<Avatar> avatarFromRaw(std::string_view raw);
// The avatar a stored setting stands for: orb when it is missing or unknown.
Avatar storedAvatar(std::optional<std::string_view> raw);
// The character the user chose, read from the user defaults now.
Avatar chosenAvatar();

// The chosen character at one frame.
struct AvatarFace {
    bridge::OrbMood mood = bridge::OrbMood::idle;
    double t = 0;
    QPointF look;
    bool asleep = false;
    bool listening = false;
    bool typing = false;
    double size = 56;
    Avatar avatar = Avatar::orb;

    FaceLayers layers() const;

    bool operator==(const AvatarFace&) const = default;
};

} // namespace pelu::orb
