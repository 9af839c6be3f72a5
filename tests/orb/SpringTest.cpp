/*
 * Samples two springs over time: one must pass its target of 1, the other must not, and both must
 * settle.
 */
#include "orb/Spring.h"

#include <algorithm>
#include <gtest/gtest.h>

using namespace pelu::orb;

TEST(Spring, OvershootsWhenUnderdampedAndSettles) {
    const Spring bouncy{0.5, 0.65};
    const Spring critical{0.5, 1};
    double peakBouncy = 0, peakCritical = 0;
    // i / 200.0 steps by 0.005 from 0 to 2, both ends included.
    for (int i = 0; i <= 400; ++i) {
        peakBouncy = std::max(peakBouncy, bouncy.value(i / 200.0));
        peakCritical = std::max(peakCritical, critical.value(i / 200.0));
    }
    EXPECT_GT(peakBouncy, 1.03);
    EXPECT_LE(peakCritical, 1.0);
    EXPECT_EQ(bouncy.value(0), 0);
    EXPECT_EQ(bouncy.value(-1), 0);
    for (const Spring& s : {bouncy, critical}) {
        EXPECT_NEAR(s.value(s.settlingSeconds()), 1, 1.5e-3);
        EXPECT_LT(s.settlingSeconds(), 1.5);
    }
}
