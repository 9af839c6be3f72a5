#pragma once

#include "orb/FaceLayer.h"

#include <QImage>
#include <map>
#include <tuple>

class QPainter;

namespace pelu::orb {

// Draws a face's layer list. Soft (blurred) layers are rendered once per shape, size, colour,
// blur and pixel ratio and then reused, so a frame only blits them.
class FacePainter {
public:
    // Draws `layers` with the face's centre at `centre` of the painter's coordinates.
    void paint(QPainter& painter, const FaceLayers& layers, QPointF centre);

    // How many soft images are cached.
    std::size_t cachedImages() const { return cache_.size(); }

    static constexpr std::size_t maxCachedImages = 128;

private:
    // shape, width, height, corner radius (hundredths of a pixel), rgba, blur, pixel ratio
    using Key = std::tuple<int, long, long, long, unsigned, long, long>;

    void paintSoft(QPainter& painter, const FaceLayer& layer);
    const QImage& softImage(const FaceLayer& layer, double ratio);

    std::map<Key, QImage> cache_;
};

} // namespace pelu::orb
