/*
 * Refuses clicks while entering, before any appearance, and until settleSeconds after the latest
 * one.
 */
#include "orb/ClickGuard.h"

namespace pelu::orb {

void ClickGuard::appeared() {
    appearedAt_ = clock_();
}

bool ClickGuard::allows() const {
    if (entering_ || !appearedAt_) {
        return false;
    }
    return clock_() - *appearedAt_ >= settleSeconds;
}

} // namespace pelu::orb
