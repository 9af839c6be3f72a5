// What the real application says, heard where a desktop would hear it: a private PulseAudio
// server with a null sink as the speaker, and a recorder on the sink's monitor. A turn that
// finishes is spoken with "Sound" on and nothing is heard with it off; without any audio server
// the app says so once and goes on serving the agents. The fixture is in AppFixture.h.
#include "AppFixture.h"
#include "support/AudioServer.h"

#include <cmath>
#include <cstdint>

using namespace std::chrono_literals;
using namespace pelu::test::app;
using pelu::test::AudioServer;
using pelu::test::runProcess;

namespace {

// The recording is taken at espeak's own rate, mono, as the app plays it.
constexpr int recordRate = 22050;
// Loudness is judged in 10 ms windows. The null sink's silence is exact zeros; spoken words
// stay far above this root mean square.
constexpr std::size_t windowSamples = recordRate / 100;
constexpr double loudWindowRms = 300;

const std::string promptSubmitted =
    R"({"session_id":"s1","hook_event_name":"UserPromptSubmit","cwd":"/tmp/demo","prompt":"go"})";
const std::string turnStopped = R"({"session_id":"s1","hook_event_name":"Stop","cwd":"/tmp/demo"})";

// 16-bit mono samples as the recorder wrote them so far.
struct Recording {
    std::vector<std::int16_t> samples;

    static Recording read(const fs::path& file) {
        const std::string bytes = readWhole(file);
        Recording recording;
        recording.samples.resize(bytes.size() / sizeof(std::int16_t));
        if (!recording.samples.empty()) {
            std::memcpy(recording.samples.data(), bytes.data(),
                        recording.samples.size() * sizeof(std::int16_t));
        }
        return recording;
    }

    double seconds() const { return double(samples.size()) / recordRate; }

    // Whether each whole 10 ms window is loud.
    std::vector<bool> loudWindows() const {
        std::vector<bool> loud;
        for (std::size_t at = 0; at + windowSamples <= samples.size(); at += windowSamples) {
            double sum = 0;
            for (std::size_t i = at; i < at + windowSamples; ++i) {
                sum += double(samples[i]) * samples[i];
            }
            loud.push_back(std::sqrt(sum / windowSamples) > loudWindowRms);
        }
        return loud;
    }

    double loudSeconds() const {
        const std::vector<bool> loud = loudWindows();
        return double(std::count(loud.begin(), loud.end(), true)) * windowSamples / recordRate;
    }

    // Seconds recorded since the last loud window; the whole length when nothing was loud.
    double quietSecondsAtTheEnd() const {
        const std::vector<bool> loud = loudWindows();
        const auto last = std::find(loud.rbegin(), loud.rend(), true);
        return double(last - loud.rbegin()) * windowSamples / recordRate;
    }
};

class AppSpeechTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        if (const std::string missing = AudioServer::missingProgram(); !missing.empty()) {
            GTEST_SKIP() << missing << " is not installed";
        }
        // The app is pointed at the server's socket in the test's runtime folder, whether a
        // server is there or not, so it never finds one of the machine's own.
        const fs::path audioSocket = fs::path(env["XDG_RUNTIME_DIR"]) / "pulse" / "native";
        audioServer = std::make_unique<AudioServer>(audioSocket);
        env["PULSE_SERVER"] = "unix:" + audioSocket.string();
        recordingFile = root.path() / "speaker.raw";
    }

    void TearDown() override {
        recorder.reset();
        AppTest::TearDown();
        audioServer.reset();
    }

    void startAudioServer() {
        const std::string failure = audioServer->start(env);
        ASSERT_TRUE(failure.empty()) << failure;
    }

    // Records everything the speaker plays from now on.
    void startRecording() {
        recorder = std::make_unique<ChildProcess>(
            "parec",
            std::vector<std::string>{"--device=speaker.monitor", "--raw", "--format=s16le",
                                     "--rate=" + std::to_string(recordRate), "--channels=1",
                                     "--latency-msec=20", recordingFile.string()},
            env);
        ASSERT_TRUE(recorder->started());
        // The monitor plays the sink's silence all the time, so the file grows at once.
        ASSERT_TRUE(waitUntil([&] { return Recording::read(recordingFile).seconds() > 0.1; }))
            << "the recorder wrote nothing\n"
            << recorder->output();
    }

    // A prompt and the end of its turn: the app says "demo is done."
    void finishATurn() {
        sendEvent(promptSubmitted);
        sendEvent(turnStopped);
    }

    std::vector<std::string> logLinesWith(const std::string& part) {
        std::vector<std::string> lines;
        std::istringstream log(appLog());
        for (std::string line; std::getline(log, line);) {
            if (line.find(part) != std::string::npos) {
                lines.push_back(line);
            }
        }
        return lines;
    }

    fs::path recordingFile;
    std::unique_ptr<AudioServer> audioServer;
    std::unique_ptr<ChildProcess> recorder;
};

struct SoundCase {
    const char* name;
    const char* defaults;
    bool speaks;
};

void PrintTo(const SoundCase& c, std::ostream* out) {
    *out << c.name;
}

class AppSoundTest : public AppSpeechTest, public ::testing::WithParamInterface<SoundCase> {};

TEST_P(AppSoundTest, AFinishedTurnIsHeardFromTheSpeakerOnlyWithSoundOn) {
    const SoundCase& c = GetParam();
    writeDefaults(c.defaults);
    ASSERT_NO_FATAL_FAILURE(startAudioServer());
    ASSERT_NO_FATAL_FAILURE(startRecording());
    ASSERT_NO_FATAL_FAILURE(launchAndWaitForServer());

    finishATurn();
    const auto sent = std::chrono::steady_clock::now();
    // Done when a sentence has been heard and then half a second of silence, or at the limit.
    waitUntil(
        [&] {
            const Recording heard = Recording::read(recordingFile);
            return heard.loudSeconds() > 0 && heard.quietSecondsAtTheEnd() >= 0.5;
        },
        c.speaks ? startPatience : std::chrono::milliseconds(3s));
    const double waited =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count();
    recorder->stop();

    const Recording heard = Recording::read(recordingFile);
    EXPECT_GE(heard.seconds(), waited - 0.5) << "the recorder fell behind";
    if (c.speaks) {
        // "demo is done." at the usual rate: about a second of voiced sound.
        EXPECT_GE(heard.loudSeconds(), 0.3) << "nothing was heard\n" << appLog();
        EXPECT_LE(heard.loudSeconds(), 3.0) << "more than one short sentence was heard";
    } else {
        EXPECT_EQ(heard.loudSeconds(), 0.0) << "the speaker played with \"Sound\" off";
    }
    EXPECT_EQ(appPids().size(), 1u) << appLog();
}

INSTANTIATE_TEST_SUITE_P(
    , AppSoundTest,
    ::testing::Values(SoundCase{"SoundOn", R"({"onboarded": true})", true},
                      SoundCase{"SoundOff", R"({"onboarded": true, "voiceOn": false})", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AppSpeechTest, WithoutAnAudioServerTheAppSaysSoOnceAndServesTheAgents) {
    writeDefaults(R"({"onboarded": true})");
    ASSERT_NO_FATAL_FAILURE(launchAndWaitForServer());

    finishATurn();
    ASSERT_TRUE(waitForLog("speech is not played", startPatience))
        << "no line says the speech was dropped\n"
        << appLog();
    // More sentences, and a permission request (itself spoken) answered from the keyboard.
    finishATurn();
    const std::string printed = answerWithKey("y");
    EXPECT_EQ(behaviourIn(printed), "allow") << printed << "\n" << appLog();
    finishATurn();
    std::this_thread::sleep_for(1s);

    EXPECT_EQ(logLinesWith("speech is not played").size(), 1u) << appLog();
    EXPECT_EQ(logLinesWith("dev.pelu.Pelu.voice").size(), 1u) << appLog();
    EXPECT_EQ(appPids().size(), 1u) << "the app did not keep running\n" << appLog();
    EXPECT_TRUE(acceptsConnections(socketPath));
}

} // namespace
