#pragma once

#include <QColor>
#include <QImage>
#include <gtest/gtest.h>
#include <string>

namespace pelu::test {

// A transparent picture to paint into.
inline QImage canvas(int width, int height) {
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

// Straight (not premultiplied) colour of one pixel.
inline QColor at(const QImage& image, int x, int y) {
    return image.pixelColor(x, y);
}

inline void expectNear(const QColor& actual, const QColor& expected, int tolerance,
                       const std::string& what) {
    EXPECT_NEAR(actual.red(), expected.red(), tolerance) << what;
    EXPECT_NEAR(actual.green(), expected.green(), tolerance) << what;
    EXPECT_NEAR(actual.blue(), expected.blue(), tolerance) << what;
    EXPECT_NEAR(actual.alpha(), expected.alpha(), tolerance) << what;
}

} // namespace pelu::test
