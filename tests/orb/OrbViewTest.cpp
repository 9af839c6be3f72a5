#include "orb/OrbView.h"

#include "FaceTestSupport.h"
#include "bridge/Time.h"
#include "core/Defaults.h"

#include <QImage>
#include <QWidget>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>

using namespace pelu;
using namespace pelu::orb;
using bridge::OrbMood;
using pelu::test::withRole;

namespace {

bool hasRolePrefix(const FaceLayers& layers, const std::string& prefix) {
    for (const FaceLayer& layer : layers)
        if (layer.role.starts_with(prefix) && layer.opacity > 0)
            return true;
    return false;
}

QImage render(QWidget& widget) {
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    widget.render(&image, {}, {}, QWidget::DrawChildren);
    return image;
}

bridge::Clocks fixedClocks(bridge::TimePoint date, double steady) {
    return {[date] { return date; }, [steady] { return steady; }};
}

} // namespace

TEST(OrbView, NeverListensNorTypesAndFollowsTheStoredCharacterAtOnce) {
    std::filesystem::remove(core::Defaults::standardFile());
    core::Defaults::standard().reload();
    const auto date = bridge::timeFromSeconds(1'800'000'000);
    for (OrbMood mood : pelu::test::allMoods) {
        const AvatarFace face = OrbView::face(mood, {}, false, 34, date);
        EXPECT_EQ(face.mood, mood);
        EXPECT_FALSE(face.listening);
        EXPECT_FALSE(face.typing);
        EXPECT_EQ(face.avatar, Avatar::orb);
        EXPECT_DOUBLE_EQ(face.t, animationTime(date));
    }

    double steady = 50;
    bridge::Clocks clocks{[date] { return date; }, [&steady] { return steady; }};
    OrbView view(OrbMood::busy, {}, false, 34, clocks);
    view.show();
    EXPECT_EQ(view.size(), QSize(51, 51));
    EXPECT_FALSE(withRole(view.frameLayers(), "ball").empty());
    EXPECT_FALSE(hasRolePrefix(view.frameLayers(), "keyboard."));

    core::Defaults::standard().set("avatar", "cube");
    steady += 0.05;
    view.advance();
    // The switch starts on the next frame and ends on the cube.
    EXPECT_TRUE(view.animator().animating(steady));
    EXPECT_FALSE(withRole(view.frameLayers(), "body.front").empty());
    steady += 2;
    view.advance();
    EXPECT_TRUE(withRole(view.frameLayers(), "ball").empty());
    AvatarFace cube = OrbView::face(OrbMood::busy, {}, false, 34, date);
    EXPECT_EQ(cube.avatar, Avatar::cube);
    EXPECT_EQ(view.frameLayers(), cube.layers());
}

TEST(OrbView, TwoViewsBuiltAlikeDrawTheSamePicture) {
    std::filesystem::remove(core::Defaults::standardFile());
    core::Defaults::standard().reload();
    const auto date = bridge::timeFromSeconds(1'800'000'123);
    OrbView a(OrbMood::happy, {0.3, -0.2}, false, 56, fixedClocks(date, 7));
    OrbView b(OrbMood::happy, {0.3, -0.2}, false, 56, fixedClocks(date, 7));
    const QImage first = render(a);
    EXPECT_EQ(first, render(b));
    // Not an empty picture: the ball is drawn in the middle.
    EXPECT_GT(qAlpha(first.pixel(first.width() / 2, first.height() / 2)), 200);
}
