#pragma once

#include <QBrush>
#include <QColor>
#include <QList>
#include <QPainterPath>
#include <QRectF>
#include <QTransform>
#include <string>
#include <vector>

namespace pelu::orb {

// One drawing step of a face: a shape in its own local coordinates, placed by `transform` into
// the face's coordinates (origin at the face's centre, y down, logical pixels), then filled
// and/or stroked at `opacity`. A layer with a `blur` radius is a soft shape (a glow or a
// shadow): the painter renders it once per shape and colour and reuses the image.
struct FaceLayer {
    enum class Shape { ellipse, roundedRect, path };

    std::string role; // what the layer is, e.g. "glow", "eye", "mouth"
    Shape shape = Shape::ellipse;
    QRectF rect;          // the ellipse's or rounded rectangle's frame
    double radius = 0;    // corner radius of a rounded rectangle (continuous corners)
    QPainterPath path;    // the outline of a path layer
    QTransform transform; // local → face coordinates
    QBrush fill;          // Qt::NoBrush for none; gradients are in local coordinates
    QBrush stroke;        // Qt::NoBrush for none
    double strokeWidth = 0;
    Qt::PenCapStyle cap = Qt::FlatCap;
    QList<qreal> dashes; // on/off lengths in logical pixels; empty for a solid line
    double opacity = 1;
    double blur = 0; // blur radius in logical pixels; 0 for a sharp layer
    // Layers that follow one another with the same nonzero group change only now and then: the
    // painter draws the run from one image of it, kept while the run stays exactly the same.
    int group = 0;

    // The layer's centre in face coordinates: its frame's (or path's bounds') centre, mapped.
    QPointF centre() const {
        return transform.map(shape == Shape::path ? path.boundingRect().center() : rect.center());
    }

    bool operator==(const FaceLayer&) const = default;
};

using FaceLayers = std::vector<FaceLayer>;

// The colour at an opacity (0…1).
inline QColor withAlpha(QColor color, double alpha) {
    color.setAlphaF(static_cast<float>(alpha));
    return color;
}

// A filled ellipse.
inline FaceLayer ellipseLayer(std::string role, const QRectF& rect, const QBrush& fill) {
    FaceLayer layer;
    layer.role = std::move(role);
    layer.rect = rect;
    layer.fill = fill;
    return layer;
}

// A filled rounded rectangle.
inline FaceLayer roundedRectLayer(std::string role, const QRectF& rect, double radius,
                                  const QBrush& fill) {
    FaceLayer layer = ellipseLayer(std::move(role), rect, fill);
    layer.shape = FaceLayer::Shape::roundedRect;
    layer.radius = radius;
    return layer;
}

// A stroked path.
inline FaceLayer strokeLayer(std::string role, QPainterPath path, QColor color, double width,
                             Qt::PenCapStyle cap = Qt::RoundCap, double opacity = 1) {
    FaceLayer layer;
    layer.role = std::move(role);
    layer.shape = FaceLayer::Shape::path;
    layer.path = std::move(path);
    layer.stroke = QBrush(color);
    layer.strokeWidth = width;
    layer.cap = cap;
    layer.opacity = opacity;
    return layer;
}

// Appends `more` to `layers`, each placed further by `by` and faded by `opacity`.
inline void appendLayers(FaceLayers& layers, const FaceLayers& more, const QTransform& by,
                         double opacity = 1) {
    layers.reserve(layers.size() + more.size());
    for (FaceLayer layer : more) {
        layer.transform = layer.transform * by;
        layer.opacity *= opacity;
        layers.push_back(std::move(layer));
    }
}

// The same, taking the layers over rather than copying them.
inline void appendLayers(FaceLayers& layers, FaceLayers&& more, const QTransform& by,
                         double opacity = 1) {
    layers.reserve(layers.size() + more.size());
    for (FaceLayer& layer : more) {
        layer.transform = layer.transform * by;
        layer.opacity *= opacity;
        layers.push_back(std::move(layer));
    }
}

} // namespace pelu::orb
