/*
 * Feeds FaceWidget a function that builds the face for a given date from the mood, look, sleep
 * flag and size fixed at construction.
 */
#include "orb/OrbView.h"

#include <utility>

namespace pelu::orb {

OrbView::OrbView(bridge::OrbMood mood, QPointF look, bool asleep, double size, QWidget* parent)
    : OrbView(mood, look, asleep, size, bridge::Clocks{}, parent) {}

OrbView::OrbView(bridge::OrbMood mood, QPointF look, bool asleep, double size,
                 bridge::Clocks clocks, QWidget* parent)
    : FaceWidget(
          size,
          [mood, look, asleep, size](bridge::TimePoint date) {
              // The inputs are captured by value, so between frames only the animation time and
              // the chosen avatar can differ.
              return face(mood, look, asleep, size, date);
          },
          std::move(clocks), parent) {}

AvatarFace OrbView::face(bridge::OrbMood mood, QPointF look, bool asleep, double size,
                         bridge::TimePoint date) {
    return AvatarFace{mood, animationTime(date), look, asleep, false, false, size, chosenAvatar()};
}

} // namespace pelu::orb
