#pragma once

#include "bridge/Time.h"

#include <optional>
#include <utility>

namespace pelu::orb {

// Keeps a card from answering before the user can have read it: clicks are refused while the
// card slides in, and for settleSeconds after it came on screen. Double-clicks are refused by
// the buttons themselves (CardButton).
class ClickGuard {
public:
    static constexpr double settleSeconds = 0.5;

    explicit ClickGuard(bridge::SteadyClock clock = bridge::steadySeconds)
        : clock_(std::move(clock)) {}

    void setClock(bridge::SteadyClock clock) { clock_ = std::move(clock); }
    // The card came on screen (again): the settling time starts over.
    void appeared();
    // The card's entrance transition started or ended.
    void setEntering(bool entering) { entering_ = entering; }
    bool entering() const { return entering_; }
    // Whether a click now may act.
    bool allows() const;
    // The card's steady clock, in seconds; its motions run on it too.
    double now() const { return clock_(); }

private:
    bridge::SteadyClock clock_;
    std::optional<double> appearedAt_;
    bool entering_ = false;
};

} // namespace pelu::orb
