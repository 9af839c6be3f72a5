/*
 * Runs the guard on a clock held in a local variable, so that the half-second limit can be tried
 * at 0.499 and 0.5 without waiting.
 */
#include "orb/ClickGuard.h"

#include <gtest/gtest.h>

using namespace pelu;
using namespace pelu::orb;

TEST(ClickGuard, RefusesClicksUntilTheCardHasSettled) {
    struct Case {
        const char* what;
        bool appeared;
        bool entering;
        double elapsed;
        bool allows;
    } cases[] = {
        {"never shown", false, false, 10, false},
        {"just appeared", true, false, 0, false},
        {"just under half a second", true, false, 0.499, false},
        {"half a second", true, false, 0.5, true},
        {"long after", true, false, 30, true},
        {"still sliding in", true, true, 30, false},
        {"clock went backwards", true, false, -5, false},
    };
    for (const Case& c : cases) {
        double now = 100;
        // The guard reads now by reference, so adding to it later moves the guard's time. 100 +
        // 0.5 is exact in a double, which keeps the boundary case free of rounding.
        ClickGuard guard([&] { return now; });
        if (c.appeared)
            guard.appeared();
        guard.setEntering(c.entering);
        now += c.elapsed;
        EXPECT_EQ(guard.allows(), c.allows) << c.what;
    }

    // Appearing again starts the settling time over.
    double now = 0;
    ClickGuard guard([&] { return now; });
    guard.appeared();
    now = 5;
    EXPECT_TRUE(guard.allows());
    guard.appeared();
    EXPECT_FALSE(guard.allows());
}
