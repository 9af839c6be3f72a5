#pragma once

#include "bridge/SessionBoard.h"
#include "orb/FaceLayer.h"

#include <numbers>
#include <string>
#include <vector>

namespace pelu::test {

inline constexpr double pi = std::numbers::pi;

inline constexpr bridge::OrbMood allMoods[] = {bridge::OrbMood::idle, bridge::OrbMood::busy,
                                               bridge::OrbMood::alert, bridge::OrbMood::happy};

// The layers of a face that play this role, in drawing order.
inline std::vector<const orb::FaceLayer*> withRole(const orb::FaceLayers& layers,
                                                   const std::string& role) {
    std::vector<const orb::FaceLayer*> found;
    for (const orb::FaceLayer& layer : layers) {
        if (layer.role == role) {
            found.push_back(&layer);
        }
    }
    return found;
}

} // namespace pelu::test
