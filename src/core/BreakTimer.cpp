#include "core/BreakTimer.h"

namespace pelu::core {

using namespace bridge;

bool BreakTimer::update(TimePoint now, double idleSeconds, double workSeconds) {
    if (idleSeconds >= awaySeconds) {
        workingSince.reset();
        return false;
    }
    // Without a stretch, it began with the last input.
    const TimePoint start =
        workingSince ? *workingSince
                     : now - std::chrono::duration_cast<Clock::duration>(Seconds(idleSeconds));
    if (std::chrono::duration_cast<Seconds>(now - start).count() >= workSeconds) {
        workingSince = now;
        return true;
    }
    workingSince = start;
    return false;
}

} // namespace pelu::core
