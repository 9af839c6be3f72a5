#pragma once

#include "assistant/LocalBrain.h"
#include "core/Analytics.h"

namespace pelu::core {

// Sends the "$ai_generation" event of one on-device request (a question or a summary) under its
// trace, while the user shares usage data. It carries no text of the request or the answer.
void sendLocalGeneration(const Analytics::AITrace& trace,
                         const assistant::LocalBrain::Generation& generation);

} // namespace pelu::core
