/*
 * Runs voice input as a small state machine on the main thread, while audio and recognition
 * results come in from other threads. Audio blocks go from the capture through a shared feed to
 * the current recognition; its results are posted back with a generation number, and those of an
 * older recognition are dropped. `pushing` and `awakeSince_` decide what the heard text means, and
 * one settle timer decides when a wake-phrase utterance is over. Starting a recognition clears the
 * transcript and that timer, so callers read the text before it and set their timer after it.
 */
#include "assistant/Listener.h"

#include "platform/Background.h"
#include "platform/Chime.h"
#include "platform/Log.h"
#include "platform/PulseCapture.h"
#include "platform/SphinxRecognizer.h"

#include <algorithm>
#include <atomic>
#include <mutex>

namespace pelu::assistant {

namespace {

// What the user is told when listening cannot work.
const std::string noModels =
    "Pelu needs its speech models. Install pocketsphinx-en-us, then try again.";
const std::string noMicrophone =
    "Pelu needs a microphone. Check that one is connected and that sound is on.";
const std::string recognizerUnavailable = "Speech recognition isn't available right now.";
const std::string notOnDevice = "This computer can't recognize speech on-device, and Pelu "
                                "doesn't send your voice anywhere.";
// Ends open because startRecognition appends the capture's own reason.
const std::string microphoneFailed = "I can't open the microphone: ";

std::string trimmed(const std::string& text) {
    const char* space = " \t\n\r\f\v";
    const std::size_t first = text.find_first_not_of(space);
    // Text of nothing but white space has no first character to keep, and substr would throw if
    // given npos as its start.
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(space) - first + 1);
}

// Heard more readily than other words once the wake phrase was heard and while fn is held.
const char* const contextualStrings[] = {"Pelu", "Hey Pelu", "Claude", "allow", "deny"};

// What the latest authorization found, for the welcome's voice page.
std::atomic<bool> authorized{false};

} // namespace

// Splits the phrases into single lower-case words and keeps the first of each: "Pelu" and "Hey
// Pelu" give "pelu" and "hey", not "pelu" twice. The five phrases end up as five words, in the
// order they first appear.
platform::SphinxRecognizer::Setup Listener::recognizerSetup() {
    platform::SphinxRecognizer::Setup setup;
    for (const char* phrase : contextualStrings) {
        for (const QString& word : QString(phrase).toLower().split(' ')) {
            auto& words = setup.favouredWords;
            if (std::find(words.begin(), words.end(), word.toStdString()) == words.end())
                words.push_back(word.toStdString());
        }
    }
    return setup;
}

// Hands audio blocks from the capture thread to the current recognition. The lock makes sure a
// block never goes to a recognition that has been ended and replaced.
class Listener::RequestFeed {
public:
    // Ends the audio of the stored recognition, if any, and stores `request` (none clears it).
    void setRequest(std::shared_ptr<platform::SpeechRecognizer::Recognition> request) {
        const std::lock_guard lock(mutex_);
        // Ending the old recognition and swapping in the new one happen under one lock, so no
        // block can reach a recognition after its audio was ended here.
        if (request_)
            request_->endAudio();
        request_ = std::move(request);
    }

    void append(const std::int16_t* samples, std::size_t count) {
        const std::lock_guard lock(mutex_);
        // The capture can run while no recognition is stored; blocks that arrive then are dropped.
        if (request_)
            request_->append(samples, count);
    }

private:
    std::mutex mutex_;
    std::shared_ptr<platform::SpeechRecognizer::Recognition> request_;
};

Listener::Listener()
    : Listener(Parts{std::make_shared<platform::SphinxRecognizer>(recognizerSetup()),
                     std::make_shared<platform::PulseCapture>(),
                     bridge::makeQtScheduler(), platform::playChime}) {}

// `self_` holds a pointer to this listener and serves as its sign of life: callbacks keep a weak
// reference to it, which expires when the destructor resets it.
Listener::Listener(Parts parts)
    : parts_(std::move(parts)), feed_(std::make_shared<RequestFeed>()),
      self_(std::make_shared<Listener*>(this)) {}

Listener::~Listener() {
    // Comes first so that results already posted and timers already due find the listener gone,
    // whatever the steps below set off.
    self_.reset();
    cancelSettle();
    cancelPendingRestart();
    if (task_)
        task_->cancel();
    // The capture's callback shares ownership of the feed, so a block that arrives before the
    // capture has stopped finds a live but empty feed.
    feed_->setRequest(nullptr);
    if (parts_.capture)
        parts_.capture->stop();
}

// The wrapper holds `self_` weakly, so a waiting timer doesn't pass for a living listener. The
// actions given to it capture `this`, which is valid just because this check runs first, on the
// thread that destroys the listener.
std::function<void()> Listener::guarded(std::function<void()> action) {
    return [alive = std::weak_ptr<Listener*>(self_), action = std::move(action)] {
        if (alive.lock())
            action();
    };
}

// Loading the models and probing the microphone can take a while, so both run in the background on
// shared copies of the parts. Nothing there touches the listener, which may be destroyed
// meanwhile; `done` is then not called.
void Listener::speechAuthorization(std::function<void(bool)> done) {
    auto recognizer = parts_.recognizer;
    auto capture = parts_.capture;
    const bridge::Scheduler::Post post = parts_.scheduler->post();
    const std::weak_ptr<Listener*> alive = self_;
    parts_.scheduler->background([recognizer, capture, post, alive, done = std::move(done)] {
        const std::string models = recognizer ? recognizer->load() : "no recogniser";
        // Quitting meanwhile: nobody is left to hear the answer.
        if (platform::Background::stopping())
            return;
        // The microphone is tried only once there is something to hear with.
        const std::string microphone = !models.empty() ? std::string()
                                       : capture       ? capture->probe()
                                                       : "no capture source";
        // The listener, its callbacks and `done` are used from here on, back on the main thread.
        // One problem at most is reported: missing models hide the state of the microphone, which
        // wasn't tried.
        post([alive, done, models, microphone] {
            const auto self = alive.lock();
            if (!self)
                return;
            Listener& listener = **self;
            qCInfo(platform::logVoice()).noquote()
                << QString("speech authorization: models=%1 microphone=%2")
                       .arg(models.empty() ? "ok" : QString::fromStdString(models),
                            !models.empty()      ? "untried"
                            : microphone.empty() ? "ok"
                                                 : QString::fromStdString(microphone));
            // Set before the callbacks run, so one that asks lastAuthorized sees this answer and
            // not the one before.
            authorized = models.empty() && microphone.empty();
            if (!models.empty()) {
                listener.onProblem(noModels);
                done(false);
                return;
            }
            if (!microphone.empty())
                listener.onProblem(noMicrophone);
            done(microphone.empty());
        });
    });
}

bool Listener::lastAuthorized() {
    return authorized;
}

void Listener::startRecognition(bool awake) {
    cancelPendingRestart();
    if (task_)
        task_->cancel();
    // This also drops a timer set for the old transcript, which would otherwise end the new
    // recognition early. It is why wake sets its timer after calling here.
    cancelSettle();
    transcript.clear();
    // Passing false also ends an awake spell, so this is how an utterance or a push to talk
    // returns to the waiting state.
    awakeSince_ = awake ? std::optional(parts_.scheduler->now()) : std::nullopt;

    const auto& recognizer = parts_.recognizer;
    if (!recognizer || !recognizer->available()) {
        qCCritical(platform::logVoice()) << "recognizer unavailable";
        onProblem(recognizerUnavailable);
        return;
    }
    qCInfo(platform::logVoice()).noquote()
        << QString("recognizing, on-device=%1").arg(recognizer->onDevice() ? "true" : "false");
    if (!recognizer->onDevice()) {
        onProblem(notOnDevice);
        return;
    }
    // Waiting listens for the wake phrase alone; after it, and while fn is held, every word.
    auto request = recognizer->recognize(awake || pushing ? Mode::command : Mode::wakePhrase);
    // The feed gets the new recognition before the audio starts, so the first blocks have
    // somewhere to go. If the capture is already running, this line is what redirects it.
    feed_->setRequest(request);
    if (const std::string failure = startAudio(); !failure.empty()) {
        qCCritical(platform::logVoice()).noquote()
            << "audio engine failed: " + QString::fromStdString(failure);
        onProblem(microphoneFailed + failure);
        return;
    }
    startedAt_ = parts_.scheduler->now();
    // Results of the cancelled recognition may still be queued for this thread. They carry the old
    // number, so they can't write into the new transcript.
    ++generation_;

    // Results come on the recogniser's thread: they touch nothing here and are handed to the main
    // thread, where only those of this very recognition are taken.
    request->begin([post = parts_.scheduler->post(), alive = std::weak_ptr<Listener*>(self_),
                    generation = generation_](const Result& result) {
        Result delivered = result;
        // An error ends a recognition as surely as a final result does. Marking it final lets
        // handleResult schedule the restart, without which waiting for the wake phrase would end
        // at the first error.
        delivered.isFinal = result.isFinal || result.error.has_value();
        post([alive, generation, delivered] {
            const auto self = alive.lock();
            if (!self || (*self)->generation_ != generation)
                return;
            (*self)->deliverResult(delivered);
        });
    });
    task_ = std::move(request);
}

std::string Listener::startAudio() {
    if (!parts_.capture)
        return "no capture source";
    // An empty string means success, and a capture already running counts as that.
    if (parts_.capture->running())
        return {};
    // The capture keeps running across recognitions; only the feed's recognition changes.
    return parts_.capture->start([feed = feed_](const std::int16_t* samples, std::size_t count) {
        feed->append(samples, count);
    });
}

void Listener::stop() {
    cancelSettle();
    cancelPendingRestart();
    // Makes results already on their way stale, so none of them can start things up again after
    // the stop.
    ++generation_;
    if (task_) {
        task_->cancel();
        task_.reset();
    }
    feed_->setRequest(nullptr);
    if (parts_.capture)
        parts_.capture->stop();
    onListening(false);
}

void Listener::deliverResult(const Result& result) {
    if (result.error)
        qCInfo(platform::logVoice()).noquote()
            << "recognizer ended: " + QString::fromStdString(*result.error);
    handleResult(result.text, result.isFinal);
}

// Takes one result through the states in order: Pelu's own voice, then the transcript, then the
// wake phrase and its timers, then the end of the recognition. A restart inside returns at once,
// because it has cleared the transcript that the later steps would read.
void Listener::handleResult(const std::optional<std::string>& text, bool isFinal) {
    // Pelu's own voice is never searched for the wake phrase: what was heard while it spoke is
    // thrown away with a fresh recognition.
    if (!pushing && !awakeSince_) {
        if (isPeluSpeaking()) {
            heardOwnVoice_ = true;
            return;
        }
        // This is the first result after Pelu fell silent, and its text may still hold Pelu's
        // words. It is dropped with the recognition it came from. The flag is cleared first, so
        // the next result is read normally.
        if (heardOwnVoice_) {
            heardOwnVoice_ = false;
            startRecognition(false);
            return;
        }
    }
    // A result without text, as an error may be, keeps the words heard so far.
    if (text) {
        transcript = *text;
        qCInfo(platform::logVoice()).noquote() << "partial: " + platform::privateValue(transcript);
    }
    if (pushing)
        onTranscript(transcript);
    else if (const auto command = commandText())
        onTranscript(*command);

    if (!pushing && wakeWordOn) {
        const std::optional<std::string> command = commandText();
        if (!command) {
            // Nothing for us in a long recognition: start afresh rather than let it grow.
            if (parts_.scheduler->now() - startedAt_ > renewAfterSeconds) {
                startRecognition(false);
                return;
            }
        } else {
            // Taken before `awakeSince_` is set below, so that it tells the result that brought
            // the wake phrase from the later ones.
            const bool alreadyAwake = awakeSince_.has_value();
            if (!alreadyAwake) {
                qCInfo(platform::logVoice()) << "wake phrase heard";
                onListening(true);
                awakeSince_ = parts_.scheduler->now();
            }
            // The phrase came without words yet. The wait is set once, by the result that first
            // held the phrase; repeats of the same bare phrase don't push it back.
            if (command->empty()) {
                if (!alreadyAwake) {
                    cancelSettle();
                    settle_ = parts_.scheduler->after(followUpSeconds, guarded([this] {
                                                          // A timer that has fired has nothing left to cancel,
                                                          // so its id is forgotten before wake starts a
                                                          // recognition and calls cancelSettle.
                                                          settle_.reset();
                                                          const auto words = commandText();
                                                          if (!words || words->empty())
                                                              wake();
                                                      }));
                }
                return;
            }
            // Each result with words starts the wait over. With words at 1.0 s and again at 2.0 s,
            // the utterance ends at 3.5 s, not at 2.5 s. The same step replaces the follow-up wait
            // or the awake window.
            cancelSettle();
            settle_ = parts_.scheduler->after(wordsSeconds, guarded([this] {
                                                  settle_.reset();
                                                  finishUtterance();
                                              }));
        }
    }

    // An awake listener isn't restarted here even if its recognition has ended: the settle timer
    // finishes the utterance and then starts the next recognition. Push to talk is likewise left
    // to endPushToTalk.
    if (isFinal && !pushing && !awakeSince_) {
        if (wakeWordOn)
            scheduleRestart();
        else
            stop();
    }
}

// Nothing means no one has called Pelu; an empty string means it was called but not yet told
// anything. After wake the transcript starts empty and the speaker needn't repeat the phrase, so
// `awakeSince_` makes the whole text count.
std::optional<std::string> Listener::commandText() const {
    if (auto after = afterWakeWord(transcript))
        return after;
    if (awakeSince_)
        return transcript;
    return std::nullopt;
}

// The order matters: commandText reads the transcript and `awakeSince_`, and startRecognition
// clears both.
void Listener::finishUtterance() {
    onListening(false);
    finish(commandText().value_or(""), true);
    startRecognition(false);
}

void Listener::wake() {
    parts_.playWakeSound();
    startRecognition(true);
    // If nothing is said, this ends the awake spell after 6 seconds with an empty utterance, which
    // finish ignores. Words heard at 5 seconds replace it with the 1.5 second wait, so a late
    // question can run past the window.
    settle_ = parts_.scheduler->after(awakeWindowSeconds, guarded([this] {
                                          settle_.reset();
                                          finishUtterance();
                                      }));
}

void Listener::scheduleRestart() {
    cancelPendingRestart();
    // Half a second passes before this runs, and the application may have turned the wake phrase
    // off or fn may be held by then, so both are checked again. The delay also keeps a recogniser
    // that ends at once from being restarted in a tight loop.
    pendingRestart_ = parts_.scheduler->after(restartSeconds, guarded([this] {
                                                  pendingRestart_.reset();
                                                  if (wakeWordOn && !pushing)
                                                      startRecognition(false);
                                              }));
}

void Listener::beginPushToTalk() {
    if (pushing)
        return;
    speechAuthorization([this](bool authorized) {
        qCInfo(platform::logVoice()).noquote()
            << QString("push to talk: authorized=%1").arg(authorized ? "true" : "false");
        if (!authorized)
            return;
        // Has to be set before startRecognition, which is told false here and picks the mode that
        // hears every word because of this flag.
        pushing = true;
        onTranscript("");
        onListening(true);
        startRecognition(false);
    });
}

void Listener::endPushToTalk(const std::string& fallback) {
    // The recogniser is a little behind the speaker: its last words come shortly after release.
    parts_.scheduler->after(pushToTalkTailSeconds, guarded([this, fallback] {
                                // Whatever arrived during the wait wins over `fallback`. If a
                                // restart has cleared the transcript meanwhile, the text saved at
                                // release is used.
                                std::string text = transcript.empty() ? fallback : transcript;
                                // Someone holding fn may still say the wake phrase out of habit;
                                // just the words after it are kept.
                                if (auto after = afterWakeWord(text))
                                    text = *after;
                                finish(text, false);
                                if (wakeWordOn)
                                    startRecognition(false);
                                else
                                    stop();
                            }));
}

// Ends in one of three ways: nothing heard calls no callback, a recognised command goes to
// onCommand, and other text goes to onUnclear. `viaWakeWord` tells onCommand which way in was
// used.
void Listener::finish(const std::string& text, bool viaWakeWord) {
    const std::string heard = trimmed(text);
    if (heard.empty()) {
        qCInfo(platform::logVoice()) << "heard nothing";
        return;
    }
    qCInfo(platform::logVoice()).noquote() << "heard: " + platform::privateValue(heard);
    if (const auto command = parseVoiceCommand(heard))
        onCommand(*command, viaWakeWord);
    else
        onUnclear(heard);
}

// One settle timer exists at a time, for the follow-up wait, the pause after words or the awake
// window. Setting a new one without this would leave the old one to fire as well.
void Listener::cancelSettle() {
    if (settle_)
        parts_.scheduler->cancel(*settle_);
    settle_.reset();
}

void Listener::cancelPendingRestart() {
    if (pendingRestart_)
        parts_.scheduler->cancel(*pendingRestart_);
    pendingRestart_.reset();
}

} // namespace pelu::assistant
