#pragma once

#include "orb/FaceLayer.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace pelu::orb {

// The antenna on top of the ball, with its foot at the origin: a glowing bulb on a stalk,
// swaying and leaning towards `sway` (-1 … 1, positive to the right).
struct Antenna {
    double t = 0;
    QColor color;
    double size = 56;
    double sway = 0;

    // Its lean in degrees, clockwise.
    double angle() const;
    FaceLayers layers() const;
};

// Three rings spreading from the ball while listening, centred on the origin.
struct ListeningWaves {
    double t = 0;
    double size = 56;

    // Ring i's progress through its cycle.
    double progress(int i) const;
    FaceLayers layers() const;
};

// Two "z" letters rising while asleep, centred on the origin.
struct Snore {
    double t = 0;
    double size = 56;

    double progress(int i) const;
    FaceLayers layers() const;
};

// A paw of the keyboard, centred on the origin.
struct Paw {
    QColor color;
    double size = 56;
    bool square = false;

    QSizeF frame() const;
    FaceLayers layers() const;
};

// A small keyboard tilted back, with two paws tapping in turn while keys light up. Centred on
// the origin.
struct TypingKeyboard {
    // The layer groups of the board, which never changes, and of its keys, which change at
    // each beat.
    static constexpr int keyboardGroup = 1;
    static constexpr int keysGroup = 2;
    // Each paw only moves, in a group of its own: it is drawn from a picture of it, placed.
    static constexpr int leftPawGroup = 4;
    static constexpr int rightPawGroup = 5;

    double t = 0;
    double size = 56;
    QColor hand;
    QColor glow;
    bool squareHands = false;

    static constexpr int keyCount = 14;
    // The beat: a new one every π/22 s. Far-off or invalid times are clamped.
    static std::int64_t beat(double t);
    // The key lit for step s of the sequence.
    static int keyNumber(std::uint64_t s);
    // The keys lit at time t (one or two, ascending).
    static std::vector<int> pressedKeys(double t);
    // How far each paw is pressed, 0 … 1.
    static std::pair<double, double> pawPresses(double t);
    // The tilt: plane coordinates centred on the keyboard → screen coordinates.
    QTransform tilt() const;

    FaceLayers layers() const;
};

} // namespace pelu::orb
