#include "orb/FacePainter.h"

#include "FaceTestSupport.h"
#include "orb/Avatar.h"
#include "orb/FaceExtras.h"
#include "orb/OrbFace.h"

#include <QPainter>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <numbers>

using namespace pelu::orb;
using pelu::bridge::OrbMood;
using pelu::test::meanDifference;
using pelu::test::pi;
using pelu::test::withRole;

namespace {

QImage render(FacePainter& painter, const OrbFace& face) {
    QImage image(300, 300, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(17, 20, 31));
    QPainter p(&image);
    painter.paint(p, face.layers(), QPointF(150, 150));
    return image;
}

} // namespace

TEST(FacePainterTest, DrawsEachMood) {
    struct Case {
        const char* name;
        OrbFace face;
    };
    const double t = 8.2e8 + 1.0;
    const Case cases[] = {
        {"idle", {OrbMood::idle, t, {0.4, 0.2}, false, false, false, 148}},
        {"busy", {OrbMood::busy, t, {}, false, false, true, 148}},
        {"alert", {OrbMood::alert, t, {}, false, false, false, 148}},
        {"happy", {OrbMood::happy, t, {-0.3, 0}, false, true, false, 148}},
        {"asleep", {OrbMood::idle, t, {}, true, false, false, 148}},
    };
    FacePainter painter;
    for (const Case& c : cases) {
        const QImage image = render(painter, c.face);
        image.save(QString("/tmp/orb-%1.png").arg(c.name));
        // The ball's upper left is light, its rim darker, and the far corner untouched.
        const QColor lit = image.pixelColor(150 - 30, 150 - 45);
        const QColor corner = image.pixelColor(2, 2);
        EXPECT_EQ(corner, QColor(17, 20, 31)) << c.name;
        EXPECT_GT(lit.lightness(), 150) << c.name;
        // The glow spreads softly beyond the ball: brighter than the background nearby.
        const QColor halo = image.pixelColor(150 - 82, 150);
        EXPECT_GT(halo.lightness(), QColor(17, 20, 31).lightness()) << c.name;
    }
}

TEST(FacePainterTest, SoftLayersAreRenderedOnce) {
    FacePainter painter;
    OrbFace face{OrbMood::busy, 100, {}, false, true, true, 148};
    // The first frame draws the groups' exact pictures, the next their finer placed ones.
    render(painter, face);
    face.t = 100 + 1 / 60.0;
    render(painter, face);
    const std::size_t cached = painter.cachedImages();
    EXPECT_GT(cached, 0u);
    for (int frame = 2; frame < 40; ++frame) {
        face.t = 100 + frame / 60.0;
        render(painter, face);
    }
    // Lit keys change, but every soft shape and colour was already there.
    EXPECT_EQ(painter.cachedImages(), cached);
}

TEST(FacePainterTest, InvalidInputDrawsWithoutFailing) {
    FacePainter painter;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (const OrbFace& face : {OrbFace{OrbMood::alert, nan, {nan, nan}, false, true, true, 148},
                                OrbFace{OrbMood::idle, 0, {}, false, true, true, nan},
                                OrbFace{OrbMood::happy, 0, {}, false, true, true, -50},
                                OrbFace{OrbMood::busy, 0, {}, false, true, true, 1e9},
                                OrbFace{OrbMood::busy, 0, {}, false, true, true, 0}})
        render(painter, face);
    EXPECT_LE(painter.cachedImages(), FacePainter::maxCachedImages);
}

namespace {

QImage renderLayers(FacePainter& painter, const FaceLayers& layers, double ratio, QPointF centre) {
    QImage image(static_cast<int>(std::ceil(100 * ratio)), static_cast<int>(std::ceil(100 * ratio)),
                 QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    QPainter p(&image);
    painter.paint(p, layers, centre);
    return image;
}

FaceLayers ungrouped(FaceLayers layers) {
    for (FaceLayer& layer : layers)
        layer.group = 0;
    return layers;
}

// The largest difference of any channel between two pictures of the same size.
int largestDifference(const QImage& a, const QImage& b) {
    int worst = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            worst = std::max({worst, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                              std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
        }
    return worst;
}

} // namespace

TEST(FacePainterTest, AGroupIsDrawnFromItsPictureExactlyWhereItsLayersWouldBe) {
    // The keyboard's board, its keys and each paw form a group each.
    for (double ratio : {1.0, 2.0}) {
        for (QPointF centre : {QPointF(50, 50), QPointF(50.25, 49.5)}) {
            SCOPED_TRACE(testing::Message() << ratio << " " << centre.x() << "," << centre.y());
            const FaceLayers layers =
                TypingKeyboard{8.5e8, 56, Qt::white, QColor(90, 200, 255), false}.layers();
            FacePainter grouped, direct;
            const QImage picture = renderLayers(grouped, layers, ratio, centre);
            // Each picture rounds its colours once more than a direct drawing does.
            EXPECT_LE(
                largestDifference(picture, renderLayers(direct, ungrouped(layers), ratio, centre)),
                2);
            // One picture of the board, one of its keys, one of each paw.
            EXPECT_EQ(grouped.groupsRendered(), 4u);
            // The next frame of the same beat reuses the pictures.
            EXPECT_EQ(renderLayers(grouped, layers, ratio, centre), picture);
            EXPECT_EQ(grouped.groupsRendered(), 4u);
        }
    }
}

TEST(FacePainterTest, ANewBeatDrawsTheBoardAnewAndOldPicturesAreDropped) {
    FacePainter painter;
    const double beat = pi / 22;
    std::size_t beats = 0;
    for (int i = 0; i < 40; ++i) {
        const FaceLayers layers =
            TypingKeyboard{i * beat + beat / 2, 56, Qt::white, Qt::cyan, false}.layers();
        renderLayers(painter, layers, 1, {50, 50});
        ++beats;
    }
    // The board is drawn once, each paw twice (its picture and a finer one to place). Some
    // beats light the same keys again and reuse their picture; the rest draw the keys anew.
    EXPECT_LE(painter.groupsRendered(), beats + 5);
    EXPECT_GT(painter.groupsRendered(), beats / 4);
    EXPECT_LE(painter.cachedGroups(), FacePainter::maxCachedGroups);
}

TEST(FacePainterTest, PawsKeepThePerspectiveOfTheBoardWithinAFractionOfAPixel) {
    // The paws are laid with the affine map that matches the tilt at their place: their corners
    // stay where the true perspective would put them.
    const double size = 56;
    for (double t : {8.5e8, 8.5e8 + pi / 44, 8.5e8 + 3 * pi / 44}) {
        const TypingKeyboard keyboard{t, size, Qt::white, Qt::cyan, false};
        const FaceLayers layers = keyboard.layers();
        const auto paws = withRole(layers, "paw");
        ASSERT_EQ(paws.size(), 2u);
        const auto [pA, pB] = TypingKeyboard::pawPresses(t);
        const double dx = 0.15 * size + Paw{Qt::white, size, false}.frame().width() / 2;
        const double presses[] = {pA, pB};
        for (int i = 0; i < 2; ++i) {
            const QPointF place((i == 0 ? -dx : dx), -0.11 * size + 0.07 * size * presses[i]);
            const QTransform exact =
                QTransform::fromTranslate(place.x(), place.y()) * keyboard.tilt();
            const QRectF r = paws[static_cast<std::size_t>(i)]->rect;
            for (QPointF corner : {r.topLeft(), r.topRight(), r.bottomLeft(), r.bottomRight()}) {
                const QPointF error =
                    paws[static_cast<std::size_t>(i)]->transform.map(corner) - exact.map(corner);
                EXPECT_LT(std::hypot(error.x(), error.y()), 0.15) << i;
            }
        }
    }
}

TEST(FacePainterTest, ARunThatOnlyMovedIsDrawnFromItsPictureAsItsLayersWouldBe) {
    // The body breathes, hops and jiggles as a whole: a later frame is drawn from the picture of
    // an earlier one, placed where its layers are now.
    struct Case {
        const char* name;
        AvatarFace face;
        double later; // seconds
    };
    const double t = 8.5e8;
    const Case cases[] = {
        {"orb breathing", {OrbMood::idle, t, {0.3, -0.2}, false, false, false, 56}, 0.4},
        {"orb asleep", {OrbMood::idle, t, {}, true, false, false, 56}, 1.3},
        {"orb hopping", {OrbMood::alert, t, {}, false, false, false, 56}, 0.11},
        {"orb busy", {OrbMood::busy, t, {0.5, 0}, false, false, false, 56}, 0.05},
        {"cube breathing", {OrbMood::happy, t, {}, false, false, false, 56, Avatar::cube}, 0.7},
        {"cube hopping", {OrbMood::alert, t, {}, false, false, false, 56, Avatar::cube}, 0.13},
    };
    for (double ratio : {1.0, 2.0}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << " at ratio " << ratio);
            AvatarFace later = c.face;
            later.t += c.later;
            FacePainter painter, direct;
            renderLayers(painter, c.face.layers(), ratio, {50, 50});
            const std::size_t drawn = painter.groupsRendered();
            const QImage placed = renderLayers(painter, later.layers(), ratio, {50, 50});
            const QImage exact = renderLayers(direct, ungrouped(later.layers()), ratio, {50, 50});
            // A hard edge lands within about a quarter of a pixel of where it would be drawn.
            EXPECT_LT(meanDifference(placed, exact), 0.5);
            EXPECT_LE(largestDifference(placed, exact), 64);
            // Only the finer pictures of what was kept are new; a third frame draws nothing.
            const std::size_t placedPictures = painter.groupsRendered() - drawn;
            EXPECT_GE(placedPictures, 1u);
            later.t += c.later / 3;
            renderLayers(painter, later.layers(), ratio, {50, 50});
            EXPECT_EQ(painter.groupsRendered(), drawn + placedPictures);
        }
    }
}

TEST(FacePainterTest, ARunThatChangedInsideIsDrawnAnewNotFromThePictureOfTheOldOne) {
    // Each change alters the body beyond a common move: the next frame must show the
    // new face exactly as its layers draw it.
    const double t = 8.5e8 + 0.3;
    const AvatarFace before{OrbMood::idle, t, {}, false, false, false, 56};
    struct Case {
        const char* name;
        AvatarFace after;
    };
    AvatarFace look = before, mood = before, asleep = before, typing = before, cube = before,
               blink = before;
    look.look = {0.6, 0.2};
    mood.mood = OrbMood::happy;
    asleep.asleep = true;
    typing.typing = true;
    cube.avatar = Avatar::cube;
    blink.t = std::floor(t / Eyes::blinkPeriod) * Eyes::blinkPeriod + 0.05; // eyes shut
    const Case cases[] = {{"look", look},     {"mood", mood}, {"asleep", asleep},
                          {"typing", typing}, {"cube", cube}, {"blink", blink}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FacePainter painter, direct;
        // Two frames, so that the finer placed pictures of the old face are there too.
        renderLayers(painter, before.layers(), 1, {50, 50});
        AvatarFace moved = before;
        moved.t += 0.2;
        renderLayers(painter, moved.layers(), 1, {50, 50});
        const QImage next = renderLayers(painter, c.after.layers(), 1, {50, 50});
        EXPECT_LE(
            largestDifference(next, renderLayers(direct, ungrouped(c.after.layers()), 1, {50, 50})),
            2);
    }
}

TEST(FacePainterTest, ARunThatKeepsChangingInsideIsDrawnWithoutMakingAPictureEachFrame) {
    // While the eyes follow the mouse the body differs inside every frame: it is drawn as its
    // layers are, and pictures are made again once it holds still.
    FacePainter painter;
    AvatarFace face{OrbMood::idle, 8.5e8, {}, false, false, false, 56};
    auto frame = [&] {
        FacePainter direct;
        const QImage drawn = renderLayers(painter, face.layers(), 1, {50, 50});
        EXPECT_LE(
            largestDifference(drawn, renderLayers(direct, ungrouped(face.layers()), 1, {50, 50})),
            face.t == 8.5e8 ? 2 : 64);
    };
    frame();
    const std::size_t first = painter.groupsRendered();
    for (int i = 1; i <= 20; ++i) {
        face.look = {std::sin(i / 3.0), 0.5 * std::cos(i / 3.0)};
        frame();
    }
    // One picture at most for the first frame the eyes moved; none while they kept moving.
    EXPECT_LE(painter.groupsRendered(), first + 1);
    const std::size_t moving = painter.groupsRendered();
    for (int i = 1; i <= 5; ++i) {
        face.t += 1 / 60.0;
        frame();
    }
    EXPECT_GT(painter.groupsRendered(), moving);
}

TEST(FacePainterTest, TheTypingOrbsKeptPicturesFollowAMoodChange) {
    // Frames of one mood fill the painter's pictures of the body and the keyboard; the first
    // frame of each other mood shows that mood's colours, not a kept picture of the last one.
    const double t = 8.5e8;
    OrbFace face{OrbMood::busy, t, {}, false, false, true, 56};
    FacePainter painter;
    for (int frame = 0; frame < 30; ++frame) {
        face.t = t + frame / 60.0;
        renderLayers(painter, face.layers(), 1, {50, 50});
    }
    const QRect keyboard(10, 62, 80, 34);
    for (OrbMood mood : {OrbMood::happy, OrbMood::alert, OrbMood::idle, OrbMood::busy}) {
        SCOPED_TRACE(static_cast<int>(mood));
        face.mood = mood;
        face.t += 1 / 60.0;
        FacePainter direct;
        const QImage kept = renderLayers(painter, face.layers(), 1, {50, 50});
        const QImage exact = renderLayers(direct, ungrouped(face.layers()), 1, {50, 50});
        EXPECT_LT(meanDifference(kept, exact), 0.5);
        EXPECT_LT(meanDifference(kept.copy(keyboard), exact.copy(keyboard)), 0.5);
        EXPECT_LE(largestDifference(kept, exact), 64);
    }
}
