#pragma once

#include "orb/FaceLayer.h"

#include <QImage>
#include <list>
#include <map>
#include <tuple>

class QPainter;

namespace pelu::orb {

// Draws a face's layer list. Soft (blurred) layers are rendered once per shape, size, colour,
// blur and pixel ratio and then reused, so a frame only blits them: at whole device pixels
// where they are only moved, as the glow behind the face is.
//
// A run of layers with the same nonzero `group` is drawn from a picture of it. The picture is
// blitted at whole device pixels while the run stays exactly the same. A run that only moved,
// turned or was scaled as a whole (each layer's transform changed by one and the same affine
// map, as the breathing, hopping body does) is drawn from a finer picture of it placed by that
// map, within a fraction of a device pixel of drawing its layers. A run that keeps
// changing inside from one frame to the next is drawn directly, without a picture.
class FacePainter {
public:
    // Draws `layers` with the face's centre at `centre` of the painter's coordinates.
    void paint(QPainter& painter, const FaceLayers& layers, QPointF centre);
    // A transparent picture `side` logical pixels square at `ratio` device pixels each, with
    // the face drawn at its middle.
    //
    // Qt's raster engine hands large fills to its global thread pool unless it already runs in
    // one of the pool's threads; for a face this small the hand-offs cost several times the
    // drawing itself. Animated faces are therefore rendered with this from a task on
    // QThreadPool::globalInstance(), where every fill stays on the one thread.
    QImage render(const FaceLayers& layers, double side, double ratio);
    // The same into `image`, reusing its pixels when it has the right size and no other owner.
    void render(QImage& image, const FaceLayers& layers, double side, double ratio);

    // How many soft images are cached.
    std::size_t cachedImages() const { return cache_.size(); }
    // How many pictures of layer groups are kept, and how many were drawn anew so far (exact
    // pictures and placed ones alike).
    std::size_t cachedGroups() const { return groups_.size(); }
    std::size_t groupsRendered() const { return groupsRendered_; }

    static constexpr std::size_t maxCachedImages = 128;
    static constexpr std::size_t maxCachedGroups = 12;
    // How much finer than the device pixels a placed picture is drawn.
    static constexpr double placedOversampling = 2;

private:
    struct Group {
        FaceLayers layers;
        QPointF centreFraction; // where the centre fell within a device pixel
        double ratio = 1;
        QPoint origin; // the image's top left in device pixels, relative to the centre's pixel
        QImage image;
        // The finer picture for other placements, made when first needed: its top left in the
        // face's coordinates of `layers`.
        QPointF placedOrigin;
        QImage placed;
    };

    void paintLayers(QPainter& painter, const FaceLayers& layers, std::size_t from, std::size_t to,
                     QPointF centre, bool grouped);
    void paintGroup(QPainter& painter, const FaceLayers& layers, std::size_t from, std::size_t to,
                    QPointF centre);
    // Whether the run, found in no exact picture, has the same layers as the one last found in
    // none, but changed otherwise than by a placement; it is remembered for the next time.
    bool changingInside(const FaceLayers& layers, std::size_t from, std::size_t to);
    // Draws the run from a kept picture of the same layers under another placement, if any.
    bool paintPlaced(QPainter& painter, const FaceLayers& layers, std::size_t from, std::size_t to,
                     QPointF centre, double ratio);
    // shape, width, height, corner radius (hundredths of a pixel), rgba, blur, pixel ratio
    using Key = std::tuple<int, long, long, long, unsigned, long, long>;

    void paintSoft(QPainter& painter, const FaceLayer& layer);
    const QImage& softImage(const FaceLayer& layer, double ratio);

    std::map<Key, QImage> cache_;
    std::list<Group> groups_;              // most recently used first
    std::map<int, FaceLayers> lastMissed_; // by group
    std::size_t groupsRendered_ = 0;
};

} // namespace pelu::orb
