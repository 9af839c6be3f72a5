#include "windows/Section.h"

#include <QLabel>
#include <gtest/gtest.h>

using namespace pelu;

TEST(SectionCard, ShowsTheTitleInCapitalsAndTheNoteOnlyWhenGiven) {
    windows::Section plain(QStringLiteral("General"));
    EXPECT_EQ(plain.titleLabel().text(), "GENERAL");
    EXPECT_EQ(plain.noteLabel(), nullptr);
    windows::Section noted(QStringLiteral("AI tools"),
                           QStringLiteral("Pelu listens to the ones you connect"));
    EXPECT_EQ(noted.titleLabel().text(), "AI TOOLS");
    ASSERT_NE(noted.noteLabel(), nullptr);
    EXPECT_EQ(noted.noteLabel()->text(), "Pelu listens to the ones you connect");
}
