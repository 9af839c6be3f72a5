/*
 * Evaluates a damped spring going from 0 to 1 in closed form, with response as its undamped
 * period, and estimates when it has settled.
 */
#include "orb/Spring.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace pelu::orb {

double Spring::value(double seconds) const {
    if (seconds <= 0)
        return 0;
    const double omega = 2 * std::numbers::pi / response;
    // The lower bound keeps the motion decaying; damping above 1 counts as critical.
    const double zeta = std::clamp(damping, 0.01, 1.0);
    const double decay = std::exp(-zeta * omega * seconds);
    if (zeta >= 1)
        return 1 - decay * (1 + omega * seconds);
    const double omegaD = omega * std::sqrt(1 - zeta * zeta);
    return 1 - decay * (std::cos(omegaD * seconds) +
                        zeta * omega / omegaD * std::sin(omegaD * seconds));
}

// Response 0.5 with damping 0.5 gives 6.91 / 6.28, about 1.1 seconds.
double Spring::settlingSeconds() const {
    const double omega = 2 * std::numbers::pi / response;
    const double zeta = std::clamp(damping, 0.01, 1.0);
    // The envelope e^(-ζωt), with room for the critically damped polynomial term.
    return (std::log(1000.0) + (zeta >= 1 ? 2.5 : 0)) / (zeta * omega);
}

} // namespace pelu::orb
