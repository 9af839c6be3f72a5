#pragma once

#include "orb/Avatar.h"
#include "orb/FaceLayer.h"
#include "orb/Spring.h"

#include <optional>

namespace pelu::orb {

// The ease-in-out timing curve: a cubic Bézier from (0, 0) to (1, 1) with control points
// (0.42, 0) and (0.58, 1). `x` is clamped to 0 … 1.
double easeInOut(double x);

// `from` blended into `to` by `fraction` (0 … 1). Layers are paired by role and by their place
// among the layers of that role; a pair with the same kind of shape is interpolated (frame,
// outline, placement, colours, gradients, width, opacity), so an eye that changes shape morphs
// rather than shows twice. Soft layers are never interpolated: their images are cached per
// size and colour, so the two ends are cross-faded instead. A layer found on one side only
// fades out or in.
FaceLayers tweenLayers(const FaceLayers& from, const FaceLayers& to, double fraction);

// Whether a layer belongs to the typing keyboard or its paws.
bool isKeyboardLayer(const FaceLayer& layer);

// Plays the face's own transitions over a stream of inputs:
// - a change of character: the old face shrinks to 0.4 of its size about its centre and fades
//   out while the new one grows from 0.4 and fades in, on a spring (response 0.5 s, damping
//   0.65);
// - a change of mood or of sleep: ease-in-out over 0.5 s;
// - the keyboard appearing or going away: it slides up from (or down to) the bottom edge of
//   the face's square and fades, ease-in-out over 0.35 s.
// Transition times are on a steady clock in seconds (`now`), independent of the face's own
// animation clock `t`.
class FaceAnimator {
public:
    static constexpr Spring avatarSpring{0.5, 0.65};
    static constexpr double moodSeconds = 0.5;
    static constexpr double keyboardSeconds = 0.35;

    // Takes the inputs for the next frames; the first call shows them without a transition.
    void setTarget(const AvatarFace& face, double now);
    const std::optional<AvatarFace>& target() const { return target_; }

    // The face at animation time `t`, `now` seconds into the steady clock.
    FaceLayers layers(double t, double now) const;
    // Whether any transition is still playing.
    bool animating(double now) const;

private:
    struct Look {
        bridge::OrbMood mood = bridge::OrbMood::idle;
        bool asleep = false;
        bool operator==(const Look&) const = default;
    };

    FaceLayers characterLayers(Avatar avatar, double t, double now) const;
    FaceLayers withKeyboard(AvatarFace face, double now) const;
    double keyboardShown(double now) const;

    std::optional<AvatarFace> target_;
    // The character being left and when the switch began.
    std::optional<Avatar> oldAvatar_;
    double avatarStart_ = 0;
    // The mood and sleep being left, and when the change began.
    std::optional<Look> oldLook_;
    double lookStart_ = 0;
    // The keyboard's slide: how far it was shown when the last change began.
    double keyboardFrom_ = 0;
    double keyboardStart_ = 0;
};

} // namespace pelu::orb
