#pragma once

// The app with an audio server of the test's own: a null sink "speaker" whose monitor is the
// app's microphone, so that what is played on the speaker is what the app hears, and what the
// app says is a stream on the same speaker.
#include "AppFixture.h"
#include "support/AudioServer.h"

namespace pelu::test::app {

class AppAudioTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        if (const std::string failure = audio.start(env); !failure.empty())
            GTEST_SKIP() << failure;
        for (const auto& [name, value] : audio.clientEnv())
            env[name] = value;
    }

    // The streams playing on the speaker, one line each: the app's voice while it speaks.
    std::string speakerStreams() const {
        return runProcess(findProgram("pactl"), {"list", "short", "sink-inputs"}, "",
                          audio.clientEnv())
            .out;
    }

    // Stopped after the app, which the fixture stops in TearDown.
    TempDir audioFolder;
    AudioServer audio{audioFolder.path() / "pulse-native"};
};

} // namespace pelu::test::app
