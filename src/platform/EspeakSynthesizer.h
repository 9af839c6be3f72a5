#pragma once

#include "platform/SpeechSink.h"
#include "platform/SpeechSynthesizer.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

namespace pelu::platform {

// Speech with libespeak-ng. One worker thread takes the utterances in the order they were
// handed over, synthesises each and plays it into the sink as it is made. With no audio device
// the speech is dropped quietly and everything else goes on. Creating one is quick: the worker
// reads the installed voices first, and `voices()` waits for that the first time.
class EspeakSynthesizer final : public SpeechSynthesizer {
public:
    // Plays on the default PulseAudio output.
    EspeakSynthesizer();
    explicit EspeakSynthesizer(std::shared_ptr<SpeechSink> sink);
    // Cuts what is being spoken, forgets the queue and joins the worker.
    ~EspeakSynthesizer() override;
    EspeakSynthesizer(const EspeakSynthesizer&) = delete;
    EspeakSynthesizer& operator=(const EspeakSynthesizer&) = delete;

    void speak(SpeechUtterance utterance) override;
    bool isSpeaking() const override;
    void stopSpeaking() override;
    std::vector<SpeechVoice> voices() const override;

    // Nothing queued and nothing being synthesised, played or drained.
    bool isIdle() const;

private:
    struct Queued {
        SpeechUtterance utterance;
        std::uint64_t generation = 0; // stopSpeaking moves on to the next generation
    };
    enum class Outcome { played, cut, failed };

    void run();
    Outcome play(const Queued& queued);

    const std::shared_ptr<SpeechSink> sink_;
    bool sinkOpen_ = false; // worker only: utterances were written since the last drain or flush

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Queued> queue_;
    bool busy_ = false;
    bool stopping_ = false;

    std::atomic<std::uint64_t> generation_{0};
    std::atomic<bool> speaking_{false};
    std::thread worker_; // last: starts once everything above is ready
};

} // namespace pelu::platform
