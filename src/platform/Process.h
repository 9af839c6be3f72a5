#pragma once

namespace pelu::platform {

// A peer that went away must never kill the app: writes to it fail with EPIPE instead.
void ignoreBrokenPipes();

// Raises the soft limit on open descriptors to the hard limit; every held permission request
// keeps a connection open, and the default of 1,024 is soon reached.
void raiseOpenFileLimit();

} // namespace pelu::platform
