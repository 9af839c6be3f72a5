#pragma once

#include "orb/OrbGeometry.h"

namespace pelu::test {

// The four ways the card can open beside the orb.
inline constexpr orb::CardSides leftBelow{.onLeft = true, .below = true};
inline constexpr orb::CardSides leftAbove{.onLeft = true, .below = false};
inline constexpr orb::CardSides rightBelow{.onLeft = false, .below = true};
inline constexpr orb::CardSides rightAbove{.onLeft = false, .below = false};

} // namespace pelu::test
