// Talking to the real application: with "Hey Pelu" on, a recording of "hey pelu, deny" played
// on a private audio server's speaker, whose monitor is the app's microphone, denies the request
// the hook holds. The fixture is in AppAudioFixture.h.
#include "AppAudioFixture.h"
#include "support/WavFile.h"

using namespace std::chrono_literals;
using namespace pelu::test::app;
using pelu::test::voiceRecording;

namespace {

using AppVoiceTest = AppAudioTest;

// "hey pelu, deny" in a voice the recogniser was tuned on, and in one it was never tuned on.
struct DenyVoice {
    const char* name;
    const char* recording;
};

void PrintTo(const DenyVoice& voice, std::ostream* out) {
    *out << voice.name;
}

class AppVoiceDenyTest : public AppAudioTest, public ::testing::WithParamInterface<DenyVoice> {};

TEST_P(AppVoiceDenyTest, HeyPeluDenyDeniesTheHeldRequest) {
    // Sound off: the app's own voice on the same speaker would drown the recording.
    writeDefaults(R"({"onboarded": true, "heyPeluOn": true, "voiceOn": false})");
    ASSERT_NO_FATAL_FAILURE(launchAndWaitForServer());
    ASSERT_TRUE(waitForLog("dev.pelu.Pelu.voice: recognizing", startPatience))
        << "the app never started listening\n"
        << appLog();

    std::unique_ptr<pelu::test::ChildProcess> player;
    const std::string hookOutput =
        answerWith([&] { player = audio.play(voiceRecording(GetParam().recording)); });
    EXPECT_EQ(behaviourIn(hookOutput), "deny") << hookOutput << "\n" << appLog();
    EXPECT_NE(appLog().find("dev.pelu.Pelu.voice: wake phrase heard"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(, AppVoiceDenyTest,
                         ::testing::Values(DenyVoice{"FliteRms", "hey-pelu-deny.wav"},
                                           DenyVoice{"FliteAwbNeverTunedOn",
                                                     "hey-pelu-deny-awb.wav"}));

class AppVoiceSoundOnTest : public AppAudioTest {
protected:
    // With a request held, waits until Pelu has read it out on the speaker, which the
    // microphone hears, then plays "hey pelu, deny"; what the hook printed.
    std::string denyAfterPeluHasSpoken() {
        EXPECT_TRUE(waitForLog("dev.pelu.Pelu.voice: recognizing", startPatience))
            << "the app never started listening\n"
            << appLog();
        std::unique_ptr<pelu::test::ChildProcess> player;
        return answerWith([&] {
            // Pelu's voice is a stream on the speaker until it has said everything.
            EXPECT_TRUE(waitUntil([&] { return !speakerStreams().empty(); }))
                << "Pelu said nothing";
            EXPECT_TRUE(waitUntil([&] { return speakerStreams().empty(); }, 20s))
                << "Pelu never stopped";
            EXPECT_EQ(appLog().find("dev.pelu.Pelu.voice: wake phrase heard"), std::string::npos)
                << "Pelu's own voice woke it\n"
                << appLog();
            player = audio.play(voiceRecording("hey-pelu-deny.wav"));
        });
    }
};

// With sound on, as a new user has it: Pelu reads the request out on the same speaker the
// microphone hears, and its own words wake nothing; "hey pelu, deny" said after them denies.
TEST_F(AppVoiceSoundOnTest, HeyPeluDenyAfterPeluHasReadTheRequestOut) {
    writeDefaults(R"({"onboarded": true, "heyPeluOn": true})");
    ASSERT_NO_FATAL_FAILURE(launchAndWaitForServer());
    const std::string hookOutput = denyAfterPeluHasSpoken();
    EXPECT_EQ(behaviourIn(hookOutput), "deny") << hookOutput << "\n" << appLog();
}

// The way a new user starts listening: the switch in the settings, which is stored.
TEST_F(AppVoiceSoundOnTest, ListenForHeyPeluTurnedOnInTheSettingsListens) {
    ASSERT_NO_FATAL_FAILURE(launchWithSettingsOpen());
    EXPECT_EQ(appLog().find("dev.pelu.Pelu.voice: recognizing"), std::string::npos);
    // Past the character picker's second segment, "Sound" and the voice picker's four controls.
    ASSERT_EQ(tabThenPress(7, "space").exitCode, 0);
    EXPECT_TRUE(waitUntil([&] {
        const std::optional<Json> stored = storedDefaults();
        return stored && (*stored)["heyPeluOn"] == true;
    })) << readWhole(config / "pelu" / "defaults.json");

    const std::string hookOutput = denyAfterPeluHasSpoken();
    EXPECT_EQ(behaviourIn(hookOutput), "deny") << hookOutput << "\n" << appLog();
}

// A new user on the welcome's voice page: "Allow" tries the speech models and the microphone,
// and the row turns green once both are there.
TEST_F(AppVoiceTest, AllowOnTheWelcomesVoicePageFindsTheMicrophone) {
    ASSERT_NO_FATAL_FAILURE(launchAndWaitForServer());
    const std::optional<ShownWindow> welcome = waitForWindow(sized(520, 560));
    ASSERT_TRUE(welcome) << "no welcome window\n" << appLog();
    ASSERT_EQ(x11Tool("xdotool", {"key", "Return"}).exitCode, 0);
    ASSERT_EQ(x11Tool("xdotool", {"key", "Return"}).exitCode, 0);
    // The microphone's row, 224 px below the window's top; its button 440 px in from the left.
    const int rowY = welcome->y + 224;
    // The row's card as red and green, once the page is there.
    const auto rowColour = [&]() -> std::optional<std::pair<int, int>> {
        const std::vector<unsigned long> column = screenColumn(welcome->x + 40);
        if (column.size() <= static_cast<size_t>(rowY))
            return std::nullopt;
        const unsigned long pixel = column[static_cast<size_t>(rowY)];
        return std::pair(static_cast<int>(pixel >> 16 & 0xff), static_cast<int>(pixel >> 8 & 0xff));
    };
    const auto greenTinted = [&] {
        const auto colour = rowColour();
        return colour && colour->second - colour->first >= 10;
    };
    // The card is lighter than the window's background (17, 20, 31) once the page has faded in.
    ASSERT_TRUE(waitUntil([&] {
        const auto colour = rowColour();
        return colour && colour->first >= 28;
    })) << "no card where the microphone's row should be";
    ASSERT_FALSE(greenTinted()) << "granted before anything was tried";

    ASSERT_EQ(x11Tool("xdotool", {"mousemove", std::to_string(welcome->x + 440),
                                  std::to_string(rowY), "click", "1"})
                  .exitCode,
              0);
    ASSERT_TRUE(waitForLog("speech authorization: models=ok microphone=ok", startPatience))
        << appLog();
    EXPECT_TRUE(waitUntil(greenTinted)) << "the row did not turn green";
}

} // namespace

namespace {

// Without any audio server there is nothing to listen with: the app says so and turns "Hey
// Pelu" off, and the next start does not try again.
TEST_F(AppTest, HeyPeluWithoutAMicrophoneIsTurnedOffWithAReason) {
    env["PULSE_SERVER"] = "unix:" + (root.path() / "no-audio-server").string();
    writeDefaults(R"({"onboarded": true, "heyPeluOn": true, "voiceOn": false})");
    ASSERT_NO_FATAL_FAILURE(launchAndWaitForServer());
    ASSERT_TRUE(waitForLog("dev.pelu.Pelu.voice: speech authorization", startPatience)) << appLog();
    const fs::path defaults = root.path() / "config/pelu/defaults.json";
    EXPECT_TRUE(waitUntil([&] {
        return readWhole(defaults).find(R"("heyPeluOn": false)") != std::string::npos;
    })) << readWhole(defaults)
        << "\n"
        << appLog();
    EXPECT_EQ(appLog().find("dev.pelu.Pelu.voice: recognizing"), std::string::npos) << appLog();
}

} // namespace
