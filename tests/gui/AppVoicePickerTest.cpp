// The voice picker in the real app's settings window: the keyboard chooses a voice, which is
// stored at once, and going back to "Automatic (best installed)" forgets it; "Preview" speaks.
#include "AppAudioFixture.h"

namespace pelu::test::app {

namespace {

class AppVoicePickerTest : public AppTest {
protected:
    // The stored voice: absent while the defaults have none.
    std::optional<std::string> storedVoiceID() {
        const std::optional<Json> stored = storedDefaults();
        if (!stored)
            return std::nullopt;
        const std::string* voice = stringMember(*stored, "voiceID");
        return voice ? std::optional<std::string>(*voice) : std::nullopt;
    }
};

} // namespace

TEST_F(AppVoicePickerTest, AVoiceChosenInTheSettingsIsStoredAndAutomaticForgetsIt) {
    ASSERT_NO_FATAL_FAILURE(launchWithSettingsOpen());

    // Past the character picker's second segment and "Sound" to the voice menu, whose first
    // voice comes after "Automatic (best installed)" and the divider.
    ASSERT_EQ(tabThenPress(3, "Down").exitCode, 0);
    std::optional<std::string> chosen;
    ASSERT_TRUE(waitUntil([&] { return (chosen = storedVoiceID()).has_value(); }))
        << readWhole(config / "pelu" / "defaults.json") << "\n"
        << appLog();
    // One of espeak-ng's own voices, named for its file in espeak-ng's data.
    const ProcessResult found = runProcess(
        "/bin/sh",
        {"-c", "ls /usr/lib/*/espeak-ng-data/lang/\"$0\" /usr/share/espeak-ng-data/lang/\"$0\"",
         *chosen});
    EXPECT_FALSE(found.out.empty()) << *chosen << " has no voice file";

    ASSERT_EQ(x11Tool("xdotool", {"key", "Up"}).exitCode, 0);
    EXPECT_TRUE(waitUntil([&] {
        const std::optional<Json> stored = storedDefaults();
        return stored && !member(*stored, "voiceID");
    })) << readWhole(config / "pelu" / "defaults.json");
}

using AppVoicePreviewTest = AppAudioTest;

// "Preview" speaks the sample on the speaker.
TEST_F(AppVoicePreviewTest, PreviewInTheSettingsSpeaks) {
    ASSERT_NO_FATAL_FAILURE(launchWithSettingsOpen());
    ASSERT_TRUE(waitUntil([&] { return speakerStreams().empty(); })) << "Pelu is still speaking";

    // Past the character picker's second segment, "Sound" and the voice menu.
    ASSERT_EQ(tabThenPress(4, "space").exitCode, 0);
    EXPECT_TRUE(waitUntil([&] { return !speakerStreams().empty(); })) << "nothing was said\n"
                                                                      << appLog();
}

} // namespace pelu::test::app
