#pragma once

#include "bridge/SessionBoard.h"
#include "orb/FaceLayer.h"

#include <QImage>
#include <QPointF>
#include <cstdlib>
#include <gtest/gtest.h>
#include <numbers>
#include <string>
#include <vector>

namespace pelu::test {

inline constexpr double pi = std::numbers::pi;
// How near two computed lengths or angles must come to count as the same.
inline constexpr double eps = 1e-9;

inline constexpr bridge::OrbMood allMoods[] = {bridge::OrbMood::idle, bridge::OrbMood::busy,
                                               bridge::OrbMood::alert, bridge::OrbMood::happy};

// The layers of a face that play this role, in drawing order.
inline std::vector<const orb::FaceLayer*> withRole(const orb::FaceLayers& layers,
                                                   const std::string& role) {
    std::vector<const orb::FaceLayer*> found;
    for (const orb::FaceLayer& layer : layers) {
        if (layer.role == role) {
            found.push_back(&layer);
        }
    }
    return found;
}

// The one layer of a role; fails the test when there is none or more than one.
inline const orb::FaceLayer& only(const orb::FaceLayers& layers, const std::string& role) {
    auto found = withRole(layers, role);
    EXPECT_EQ(found.size(), 1u) << role;
    static const orb::FaceLayer none;
    return found.empty() ? none : *found.front();
}

inline void expectNear(QPointF actual, QPointF expected, double tolerance = 1e-6) {
    EXPECT_NEAR(actual.x(), expected.x(), tolerance);
    EXPECT_NEAR(actual.y(), expected.y(), tolerance);
}

// The mean difference of all channels between two pictures of the same size.
inline double meanDifference(const QImage& a, const QImage& b) {
    double sum = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) +
                   std::abs(qBlue(p) - qBlue(q)) + std::abs(qAlpha(p) - qAlpha(q));
        }
    return sum / (4.0 * a.width() * a.height());
}

} // namespace pelu::test
