#include "platform/EspeakSynthesizer.h"

#include "platform/EspeakEngine.h"
#include "platform/SpeechPulseSink.h"

namespace pelu::platform {

EspeakSynthesizer::EspeakSynthesizer() : EspeakSynthesizer(std::make_shared<SpeechPulseSink>()) {}

EspeakSynthesizer::EspeakSynthesizer(std::shared_ptr<SpeechSink> sink) : sink_(std::move(sink)) {
    // The library reads the environment while it starts: do that here, on the caller's thread,
    // never beside a thread that may change the environment. Reading the voices takes much
    // longer (their data is loaded one by one to see which can speak) and needs no more than
    // the library's own files, so the worker does it before it speaks, off the caller's thread.
    EspeakEngine::shared().sampleRate();
    worker_ = std::thread([this] {
        EspeakEngine::shared().voices();
        run();
    });
}

EspeakSynthesizer::~EspeakSynthesizer() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        queue_.clear();
        ++generation_;
    }
    wake_.notify_all();
    worker_.join();
}

void EspeakSynthesizer::speak(SpeechUtterance utterance) {
    {
        std::lock_guard lock(mutex_);
        queue_.push_back({std::move(utterance), generation_.load()});
    }
    wake_.notify_all();
}

bool EspeakSynthesizer::isSpeaking() const {
    return speaking_.load();
}

void EspeakSynthesizer::stopSpeaking() {
    std::lock_guard lock(mutex_);
    queue_.clear();
    ++generation_;
}

std::vector<SpeechVoice> EspeakSynthesizer::voices() const {
    return EspeakEngine::shared().voices();
}

bool EspeakSynthesizer::isIdle() const {
    std::lock_guard lock(mutex_);
    return queue_.empty() && !busy_;
}

void EspeakSynthesizer::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        if (stopping_) {
            break;
        }
        const Queued next = std::move(queue_.front());
        queue_.pop_front();
        busy_ = true;
        lock.unlock();

        if (play(next) != Outcome::played) {
            if (sinkOpen_) {
                sink_->flush();
                sinkOpen_ = false;
            }
            speaking_ = false;
        }

        lock.lock();
        if (queue_.empty() && sinkOpen_) {
            // The last queued utterance is written: speech ends once it has been heard.
            lock.unlock();
            sink_->drain();
            sinkOpen_ = false;
            speaking_ = false;
            lock.lock();
        }
        busy_ = false;
    }
    lock.unlock();
    if (sinkOpen_) {
        sink_->flush();
        sinkOpen_ = false;
    }
    speaking_ = false;
}

EspeakSynthesizer::Outcome EspeakSynthesizer::play(const Queued& queued) {
    if (!sink_->available()) {
        return Outcome::failed;
    }
    EspeakEngine& engine = EspeakEngine::shared();
    const int sampleRate = engine.sampleRate();
    bool begun = false;
    bool failed = false;
    const auto stopped = [&] { return generation_.load() != queued.generation; };

    engine.synthesize(queued.utterance, [&](const std::int16_t* samples, std::size_t count) {
        if (stopped()) {
            return false;
        }
        if (!begun) {
            if (!sink_->begin(queued.utterance, sampleRate)) {
                failed = true;
                return false;
            }
            begun = true;
            sinkOpen_ = true;
            speaking_ = true;
        }
        if (!sink_->write(samples, count)) {
            failed = true;
            return false;
        }
        return true;
    });

    // A stop that came after the last samples were written still silences them.
    const bool cut = stopped();
    if (begun) {
        sink_->end(cut || failed);
    }
    if (failed) {
        return Outcome::failed;
    }
    return cut ? Outcome::cut : Outcome::played;
}

} // namespace pelu::platform
