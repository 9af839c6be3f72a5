#include "orb/Avatar.h"

#include "orb/CubeFace.h"
#include "orb/OrbFace.h"

#include <QColor>
#include <gtest/gtest.h>
#include <optional>

using namespace pelu::orb;
using pelu::bridge::OrbMood;

TEST(AvatarTest, RawValuesRoundTripAndUnknownReadsAsOrb) {
    EXPECT_EQ(rawValue(Avatar::orb), "orb");
    EXPECT_EQ(rawValue(Avatar::cube), "cube");
    EXPECT_EQ(avatarFromRaw("orb"), Avatar::orb);
    EXPECT_EQ(avatarFromRaw("cube"), Avatar::cube);
    for (const char* unknown : {"", "Cube", "cube ", "square"})
        EXPECT_EQ(avatarFromRaw(unknown), std::nullopt) << unknown;
    EXPECT_EQ(storedAvatar(std::nullopt), Avatar::orb);
    EXPECT_EQ(storedAvatar("whatever"), Avatar::orb);
    EXPECT_EQ(storedAvatar("cube"), Avatar::cube);
}

TEST(AvatarTest, ChoosesTheFaceForTheAvatar) {
    const AvatarFace face{OrbMood::alert, 12.5, {0.2, -0.1}, false, true, false, 56, Avatar::orb};
    EXPECT_EQ(face.layers(),
              (OrbFace{OrbMood::alert, 12.5, {0.2, -0.1}, false, true, false, 56}.layers()));
    AvatarFace cubeFace = face;
    cubeFace.avatar = Avatar::cube;
    const CubeFace expected{
        OrbMood::alert, 12.5,  {0.2, -0.1}, false,
        true,           false, 56,          QColor::fromRgbF(217 / 255.f, 119 / 255.f, 87 / 255.f)};
    EXPECT_EQ(cubeFace.layers(), expected.layers());
    EXPECT_EQ(CubeFace::bodyColour(), QColor(217, 119, 87));
}
