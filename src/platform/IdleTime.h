#pragma once

namespace pelu::platform {

// Seconds since the user's last keyboard or pointer input, from the X server's screen-saver
// extension. Without a display (or the extension) it reads 0: the user counts as present.
double idleSeconds();

} // namespace pelu::platform
