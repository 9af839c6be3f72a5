#pragma once

#include "bridge/SessionBoard.h"
#include "core/Pelu.h"

#include <optional>

namespace pelu::orb {

// The bubble the orb shows by itself when the board changes: for the first session, in
// attention order, that newly waits for the user or has newly finished its turn. Phases are
// compared by case only, so a new waiting message or last message alone says nothing.
std::optional<core::Bubble> transitionBubble(const bridge::SessionBoard& oldBoard,
                                             const bridge::SessionBoard& newBoard);
// The same from the sessions a change touched: only they can have made a transition.
std::optional<core::Bubble> transitionBubble(const bridge::BoardChange& change);

// How long a bubble stays up unless another replaces it: a 14-characters-a-second read, and
// never less than 4.5 seconds. Characters are what the user sees (grapheme clusters).
double bubbleSeconds(const core::Bubble& bubble);

} // namespace pelu::orb
