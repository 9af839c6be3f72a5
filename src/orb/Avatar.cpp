#include "orb/Avatar.h"

#include "core/Settings.h"
#include "orb/CubeFace.h"
#include "orb/OrbFace.h"

namespace pelu::orb {

std::string_view rawValue(Avatar avatar) {
    switch (avatar) {
    case Avatar::cube:
        return "cube";
    case Avatar::orb:
        break;
    }
    return "orb";
}

std::optional<Avatar> avatarFromRaw(std::string_view raw) {
    if (raw == "orb")
        return Avatar::orb;
    if (raw == "cube")
        return Avatar::cube;
    return std::nullopt;
}

Avatar storedAvatar(std::optional<std::string_view> raw) {
    return raw ? avatarFromRaw(*raw).value_or(Avatar::orb) : Avatar::orb;
}

Avatar chosenAvatar() {
    const std::optional<std::string> stored = core::Settings::get(core::Settings::avatar);
    return storedAvatar(stored ? std::optional<std::string_view>(*stored) : std::nullopt);
}

FaceLayers AvatarFace::layers() const {
    if (avatar == Avatar::cube)
        return CubeFace{mood, t, look, asleep, listening, typing, size, CubeFace::bodyColour()}
            .layers();
    return OrbFace{mood, t, look, asleep, listening, typing, size}.layers();
}

} // namespace pelu::orb
