// The listener's states and timers, driven by a scripted recogniser, a microphone that delivers
// silence on demand and a clock moved by hand.
#include "ListenerTestSupport.h"
#include "support/LogLines.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace {

using pelu::assistant::Listener;
using pelu::test::FakeCapture;
using pelu::test::FakeScheduler;
using pelu::test::ListenerReports;
using pelu::test::LogLines;
using pelu::test::ScriptedRecognizer;
using Mode = pelu::platform::SpeechRecognizer::Mode;

class ListenerTest : public ::testing::Test {
protected:
    ListenerTest() {
        scheduler = std::make_shared<FakeScheduler>();
        recognizer = std::make_shared<ScriptedRecognizer>();
        capture = std::make_shared<FakeCapture>();
        listener = std::make_unique<Listener>(Listener::Parts{
            recognizer, capture, scheduler, [this] { reports.lines.push_back("sound"); }});
        reports.attach(*listener);
        listener->isPeluSpeaking = [this] { return speaking; };
    }

    // The application's way in: wake word on, permission, then waiting.
    void startWaiting() {
        listener->wakeWordOn = true;
        std::optional<bool> granted;
        listener->speechAuthorization([&](bool ok) { granted = ok; });
        scheduler->runPosted();
        ASSERT_EQ(granted, true);
        listener->startRecognition(false);
        ASSERT_EQ(recognizer->latest().mode, Mode::wakePhrase);
        reports.clear();
    }

    // The application's fn handlers.
    void holdFn() {
        listener->beginPushToTalk();
        scheduler->runPosted();
    }
    void releaseFn() {
        if (!listener->pushing)
            return;
        listener->pushing = false;
        listener->onListening(false);
        listener->endPushToTalk(listener->transcript);
    }

    void say(const std::string& text, bool isFinal = false) {
        recognizer->latest().say(text, isFinal);
        scheduler->runPosted();
    }

    std::shared_ptr<FakeScheduler> scheduler;
    std::shared_ptr<ScriptedRecognizer> recognizer;
    std::shared_ptr<FakeCapture> capture;
    std::unique_ptr<Listener> listener;
    ListenerReports reports;
    bool speaking = false;
};

TEST_F(ListenerTest, WakePhraseWithWordsEndsOneAndAHalfSecondsAfterTheLastResult) {
    startWaiting();
    say("hey");
    say("hey pelu");
    EXPECT_EQ(reports.lines, (std::vector<std::string>{"transcript ", "listening 1"}));
    EXPECT_TRUE(listener->awake());
    scheduler->advance(0.5);
    say("hey pelu deny");
    EXPECT_TRUE(reports.has("transcript deny"));
    // Each new result pushes the end back.
    scheduler->advance(1.0);
    say("Hey Pelu, deny.");
    scheduler->advance(1.4);
    EXPECT_FALSE(reports.has("command deny wake"));
    EXPECT_FALSE(reports.has("sound")) << "words followed the wake phrase: no sound";
    const std::size_t before = recognizer->made.size();
    scheduler->advance(0.1);
    EXPECT_EQ(reports.lines.back(), "command deny wake");
    EXPECT_TRUE(reports.has("listening 0"));
    // Waiting again, in a fresh recognition.
    ASSERT_EQ(recognizer->made.size(), before + 1);
    EXPECT_EQ(recognizer->latest().mode, Mode::wakePhrase);
    EXPECT_FALSE(listener->awake());
    EXPECT_EQ(listener->transcript, "");
}

TEST_F(ListenerTest, BareWakePhraseSoundsAndTakesAQuestionInTheRecognisersOwnForm) {
    startWaiting();
    say("hey pelu");
    scheduler->advance(0.89);
    EXPECT_FALSE(reports.has("sound"));
    scheduler->advance(0.01);
    EXPECT_TRUE(reports.has("sound"));
    // Everything the new recognition hears is the question.
    EXPECT_EQ(recognizer->latest().mode, Mode::command);
    EXPECT_TRUE(listener->awake());
    scheduler->advance(3.0);
    say("  What's the Weather  ");
    EXPECT_TRUE(reports.has("transcript   What's the Weather  "));
    scheduler->advance(1.49);
    EXPECT_FALSE(reports.has("unclear What's the Weather"));
    scheduler->advance(0.01);
    EXPECT_EQ(reports.lines.back(), "unclear What's the Weather");
    EXPECT_EQ(recognizer->latest().mode, Mode::wakePhrase);
    EXPECT_FALSE(listener->awake());
}

TEST_F(ListenerTest, AwakeWindowEndsInSilenceWithNothingHeard) {
    startWaiting();
    say("hey pelu");
    scheduler->advance(0.9);
    ASSERT_TRUE(reports.has("sound"));
    reports.clear();
    LogLines log("dev.pelu.Pelu.voice");
    scheduler->advance(5.99);
    EXPECT_TRUE(listener->awake());
    scheduler->advance(0.01);
    EXPECT_EQ(reports.lines, (std::vector<std::string>{"listening 0"}));
    EXPECT_NE(std::find(log.lines().begin(), log.lines().end(), "heard nothing"),
              log.lines().end());
    EXPECT_FALSE(listener->awake());
    EXPECT_EQ(recognizer->latest().mode, Mode::wakePhrase);
}

TEST_F(ListenerTest, WordsWithinTheFollowUpTimeMeanNoWakeSound) {
    startWaiting();
    say("hey pelu");
    scheduler->advance(0.5);
    say("hey pelu status");
    scheduler->advance(3.0);
    EXPECT_FALSE(reports.has("sound"));
    EXPECT_TRUE(reports.has("command status wake"));
}

TEST_F(ListenerTest, ResultsOfAnEndedRecognitionAreIgnored) {
    const struct {
        const char* what;
        std::function<void(Listener&)> end;
    } endings[] = {
        {"stopped", [](Listener& l) { l.stop(); }},
        {"restarted", [](Listener& l) { l.startRecognition(false); }},
        {"restarted awake", [](Listener& l) { l.startRecognition(true); }},
    };
    const struct {
        const char* what;
        std::function<void(ScriptedRecognizer::Recognition&)> deliver;
    } results[] = {
        {"partial", [](auto& r) { r.say("hey pelu allow"); }},
        {"final", [](auto& r) { r.say("hey pelu allow", true); }},
        {"error", [](auto& r) { r.fail("cancelled"); }},
    };
    for (const auto& ending : endings) {
        for (const auto& result : results) {
            SCOPED_TRACE(std::string(ending.what) + ", " + result.what);
            startWaiting();
            auto old = recognizer->made.back();
            ending.end(*listener);
            reports.clear();
            result.deliver(*old);
            scheduler->advance(10);
            EXPECT_FALSE(reports.has("listening 1"));
            EXPECT_FALSE(reports.has("command allow wake"));
            EXPECT_EQ(listener->transcript, "");
            listener->stop();
        }
    }
}

TEST_F(ListenerTest, ResultsAfterTheListenerIsGoneAreDropped) {
    startWaiting();
    auto recognition = recognizer->made.back();
    listener.reset();
    recognition->say("hey pelu deny", true);
    scheduler->advance(10);
    EXPECT_TRUE(recognition->cancelled);
    EXPECT_TRUE(reports.lines.empty());
}

TEST_F(ListenerTest, OwnSpeechIsNeverSearchedForTheWakePhrase) {
    startWaiting();
    speaking = true;
    say("hey pelu allow");
    EXPECT_TRUE(listener->heardOwnVoice());
    EXPECT_FALSE(listener->awake());
    speaking = false;
    const std::size_t before = recognizer->made.size();
    // The first result after the speech is thrown away with its recognition.
    say("hey pelu allow please");
    EXPECT_FALSE(listener->heardOwnVoice());
    EXPECT_EQ(recognizer->made.size(), before + 1);
    EXPECT_EQ(listener->transcript, "");
    scheduler->advance(10);
    EXPECT_TRUE(reports.lines.empty());
    // What comes after that is heard again.
    say("hey pelu deny");
    scheduler->advance(1.5);
    EXPECT_TRUE(reports.has("command deny wake"));
}

TEST_F(ListenerTest, FinalResultWhileWaitingRenewsTheRecognitionHalfASecondLater) {
    startWaiting();
    say("", true);
    const std::size_t before = recognizer->made.size();
    scheduler->advance(0.49);
    EXPECT_EQ(recognizer->made.size(), before);
    scheduler->advance(0.01);
    EXPECT_EQ(recognizer->made.size(), before + 1);
    EXPECT_EQ(recognizer->latest().mode, Mode::wakePhrase);
    // An error ends it the same way.
    recognizer->latest().fail("decoder failed");
    scheduler->runPosted();
    scheduler->advance(0.5);
    EXPECT_EQ(recognizer->made.size(), before + 2);
    EXPECT_TRUE(reports.lines.empty());
}

TEST_F(ListenerTest, RecognitionWaitingLongerThanFiftySecondsIsRenewedOnItsNextResult) {
    startWaiting();
    scheduler->advance(50.0);
    say("some talk");
    EXPECT_EQ(recognizer->made.size(), 1u);
    scheduler->advance(0.1);
    say("some more talk");
    EXPECT_EQ(recognizer->made.size(), 2u);
    EXPECT_EQ(listener->transcript, "");
    // The wake phrase itself is never lost to the renewal.
    scheduler->advance(60.0);
    say("hey pelu");
    EXPECT_TRUE(listener->awake());
    EXPECT_TRUE(reports.has("listening 1"));
}

TEST_F(ListenerTest, FinalResultWithTheWakeWordOffStops) {
    listener->speechAuthorization([](bool) {});
    scheduler->runPosted();
    listener->startRecognition(false);
    reports.clear();
    say("anything", true);
    EXPECT_EQ(reports.lines, std::vector<std::string>{"listening 0"});
    EXPECT_FALSE(capture->running());
}

TEST_F(ListenerTest, PushToTalkKeepsTheWordsBeforeAPause) {
    startWaiting();
    holdFn();
    ASSERT_TRUE(listener->pushing);
    EXPECT_EQ(reports.lines, (std::vector<std::string>{"transcript ", "listening 1"}));
    EXPECT_EQ(recognizer->latest().mode, Mode::command);
    const std::size_t made = recognizer->made.size();
    say("what is");
    // A pause ends an utterance in the recogniser; fn is still held, so nothing ends here.
    say("what is", true);
    scheduler->advance(3.0);
    say("what is the time");
    EXPECT_EQ(recognizer->made.size(), made);
    EXPECT_TRUE(reports.has("transcript what is the time"));
    releaseFn();
    scheduler->advance(0.35);
    EXPECT_EQ(reports.lines.back(), "unclear what is the time");
    // Back to waiting for the wake phrase.
    EXPECT_EQ(recognizer->latest().mode, Mode::wakePhrase);
    EXPECT_TRUE(capture->running());
}

TEST_F(ListenerTest, PushToTalkEnds) {
    const struct {
        const char* what;
        bool wakeWordOn;
        std::vector<std::string> partials;     // while fn is held
        std::vector<std::string> afterRelease; // within the 0.35 s tail
        std::string expected;
    } cases[] = {
        {"the last words come after release", true, {}, {"deny"}, "command deny push"},
        {"nothing new: the text at release", true, {"status"}, {}, "command status push"},
        {"a newer text wins over the one at release",
         true,
         {"stat"},
         {"status"},
         "command status push"},
        {"the wake phrase while holding fn", true, {"hey pelu allow"}, {}, "command allow push"},
        {"a question", false, {"Is it done"}, {}, "unclear Is it done"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        listener =
            std::make_unique<Listener>(Listener::Parts{recognizer, capture, scheduler, [] {}});
        reports.attach(*listener);
        listener->wakeWordOn = c.wakeWordOn;
        reports.clear();
        holdFn();
        ASSERT_TRUE(listener->pushing);
        for (const std::string& text : c.partials)
            say(text);
        releaseFn();
        for (const std::string& text : c.afterRelease)
            say(text);
        scheduler->advance(0.34);
        EXPECT_TRUE(reports.utterances().empty());
        scheduler->advance(0.01);
        EXPECT_EQ(reports.utterances(), std::vector<std::string>{c.expected});
        // Listening goes on only while the wake word is on.
        EXPECT_EQ(capture->running(), c.wakeWordOn);
        if (c.wakeWordOn) {
            EXPECT_EQ(recognizer->latest().mode, Mode::wakePhrase);
        }
        listener.reset();
    }
}

TEST_F(ListenerTest, SecondPushWhileHeldChangesNothing) {
    holdFn();
    const std::size_t made = recognizer->made.size();
    holdFn();
    EXPECT_EQ(recognizer->made.size(), made);
    EXPECT_EQ(recognizer->loads, 1);
}

TEST_F(ListenerTest, AudioGoesToTheCurrentRecognitionAndTheMicrophoneStaysOpen) {
    startWaiting();
    capture->deliver();
    auto first = recognizer->made.back();
    EXPECT_EQ(first->samples, 1024u);
    listener->startRecognition(true);
    auto second = recognizer->made.back();
    EXPECT_TRUE(first->ended);
    EXPECT_TRUE(first->cancelled);
    capture->deliver();
    EXPECT_EQ(first->samples, 1024u);
    EXPECT_EQ(second->samples, 1024u);
    EXPECT_EQ(capture->starts, 1) << "a restart only swaps the recognition";
    listener->stop();
    EXPECT_TRUE(second->ended);
    EXPECT_FALSE(capture->running());
    capture->deliver();
    EXPECT_EQ(second->samples, 1024u);
}

TEST_F(ListenerTest, ProblemsAreToldInASentence) {
    const struct {
        const char* what;
        std::string loadFailure, probeFailure, startFailure;
        bool local;
        std::optional<bool> authorized;
        std::string problem;
    } cases[] = {
        {"models missing", "no acoustic model", "", "", true, false,
         "Pelu needs its speech models. Install pocketsphinx-en-us, then try again."},
        {"no microphone", "", "Connection refused", "", true, false,
         "Pelu needs a microphone. Check that one is connected and that sound is on."},
        {"microphone fails to start", "", "", "No such entity", true, true,
         "I can't open the microphone: No such entity"},
        {"not on the device", "", "", "", false, true,
         "This computer can't recognize speech on-device, and Pelu doesn't send your voice "
         "anywhere."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        recognizer->loadFailure = c.loadFailure;
        recognizer->local = c.local;
        capture->probeFailure = c.probeFailure;
        capture->startFailure = c.startFailure;
        reports.clear();
        std::optional<bool> granted;
        listener->speechAuthorization([&](bool ok) { granted = ok; });
        scheduler->runPosted();
        EXPECT_EQ(granted, c.authorized);
        // The welcome's voice page reads the same answer.
        EXPECT_EQ(Listener::lastAuthorized(), c.authorized == true);
        if (granted == true)
            listener->startRecognition(false);
        EXPECT_EQ(reports.lines, std::vector<std::string>{"problem " + c.problem});
        EXPECT_FALSE(capture->running());
    }
}

TEST_F(ListenerTest, RecognitionBeforeTheModelsLoadedIsUnavailable) {
    listener->startRecognition(false);
    EXPECT_EQ(reports.lines,
              std::vector<std::string>{"problem Speech recognition isn't available right now."});
    EXPECT_TRUE(recognizer->made.empty());
    EXPECT_EQ(capture->starts, 0);
}

} // namespace
