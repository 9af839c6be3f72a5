#pragma once

#include "assistant/VoiceCommand.h"
#include "bridge/Time.h"
#include "platform/AudioCapture.h"
#include "platform/SphinxRecognizer.h"
#include "platform/SpeechRecognizer.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace pelu::assistant {

// Turns the microphone into commands and questions, on this computer only. Two ways in, over one
// recognition pipeline: waiting for the wake phrase ("Hey Pelu"), where the words after it
// become the utterance once the speaker pauses, and push to talk, where everything heard while
// fn is held is the utterance. Reports through the callbacks the application sets. Main thread;
// audio arrives on the capture's thread and results on the recogniser's, and both are handed
// over here.
class Listener {
public:
    // The parts it listens with; tests give their own.
    struct Parts {
        std::shared_ptr<platform::SpeechRecognizer> recognizer; // none: recognition unavailable
        std::shared_ptr<platform::AudioCapture> capture;
        std::shared_ptr<bridge::Scheduler> scheduler;
        std::function<void()> playWakeSound = [] {};
    };

    // How long each wait lasts, in seconds.
    static constexpr double followUpSeconds = 0.9;    // after a bare wake phrase, for words
    static constexpr double wordsSeconds = 1.5;       // after the latest words: the utterance ends
    static constexpr double awakeWindowSeconds = 6.0; // after the wake sound, for a question
    static constexpr double restartSeconds = 0.5;     // from a final result to a fresh recognition
    static constexpr double renewAfterSeconds = 50.0; // a recognition waiting this long is renewed
    static constexpr double pushToTalkTailSeconds = 0.35; // after fn release, for the last words

    // How the app's PocketSphinx recogniser is set up.
    static platform::SphinxRecognizer::Setup recognizerSetup();

    // Listens with PocketSphinx on the PulseAudio source.
    Listener();
    explicit Listener(Parts parts);
    ~Listener();
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    std::function<void(bool)> onListening = [](bool) {};
    std::function<void(const std::string&)> onTranscript = [](const std::string&) {};
    std::function<void(VoiceCommand, bool wakeWord)> onCommand = [](VoiceCommand, bool) {};
    std::function<void(const std::string&)> onUnclear = [](const std::string&) {};
    std::function<void(const std::string&)> onProblem = [](const std::string&) {};
    std::function<bool()> isPeluSpeaking = [] { return false; };

    // Written by the application: wake-phrase listening is wanted.
    bool wakeWordOn = false;
    // fn is held and push to talk runs; set here, cleared by the application's release handler.
    bool pushing = false;
    // The latest text of the current recognition.
    std::string transcript;

    // Whether listening can work: the speech models load (once, off the main thread) and the
    // microphone opens. Says why not through onProblem. `done` runs on the main thread.
    void speechAuthorization(std::function<void(bool)> done);
    // (Re)starts recognition; with `awake` true everything heard is the utterance, else it waits
    // for the wake phrase.
    void startRecognition(bool awake);
    // Stops recognition and the microphone and reports not listening.
    void stop();
    // fn has been held long enough.
    void beginPushToTalk();
    // fn was released; `fallback` is the transcript at release, used when nothing newer came.
    void endPushToTalk(const std::string& fallback);

    // Whether the latest speechAuthorization in this process found the speech models and a
    // microphone; false before the first. Any thread.
    static bool lastAuthorized();

    // The system's dictation preference; Linux has none.
    static std::optional<bool> dictationEnabled() { return std::nullopt; }

    // Whether everything heard now counts as the utterance (after the wake phrase).
    bool awake() const { return awakeSince_.has_value(); }
    // Results were dropped because Pelu itself was speaking.
    bool heardOwnVoice() const { return heardOwnVoice_; }

private:
    class RequestFeed;
    using Mode = platform::SpeechRecognizer::Mode;
    using Result = platform::SpeechRecognizer::Result;

    std::string startAudio();
    void deliverResult(const Result& result);
    void handleResult(const std::optional<std::string>& text, bool isFinal);
    std::optional<std::string> commandText() const;
    void wake();
    void scheduleRestart();
    void finishUtterance(); // the words and awake-window timers' end
    void finish(const std::string& text, bool viaWakeWord);
    void cancelSettle();
    void cancelPendingRestart();
    // `action` as a timer's body that does nothing once this listener is gone.
    std::function<void()> guarded(std::function<void()> action);

    Parts parts_;
    std::shared_ptr<RequestFeed> feed_;
    std::shared_ptr<platform::SpeechRecognizer::Recognition> task_;
    double startedAt_ = -1e300;
    std::int64_t generation_ = 0;
    std::optional<bridge::Scheduler::TimerId> pendingRestart_;
    std::optional<double> awakeSince_;
    std::optional<bridge::Scheduler::TimerId> settle_;
    bool heardOwnVoice_ = false;
    // Results and timers hold this weakly: they find the listener gone once it is.
    std::shared_ptr<Listener*> self_;
};

} // namespace pelu::assistant
