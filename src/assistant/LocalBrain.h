#pragma once

namespace pelu::assistant::LocalBrain {

// Whether an on-device language model can answer now. None is wired up yet, so this says no.
bool isAvailable();

} // namespace pelu::assistant::LocalBrain
