#include "platform/SphinxRecognizer.h"

#include "platform/Log.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <pocketsphinx.h>
#include <random>
#include <sphinxbase/err.h>
#include <sphinxbase/ngram_model.h>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace pelu::platform {

namespace {

namespace fs = std::filesystem;

constexpr std::size_t samplesPerSecond = 16'000;
constexpr std::size_t samplesPerFrame = 160;
// The keyphrase search names the phrase about 16 frames after its last sound: its own wait for
// a better score (10 frames) and the front end's few. The replay into the word search starts
// there, so the first word after the phrase is heard whole.
constexpr std::size_t replaySamples = 16 * samplesPerFrame;
// Audio kept while waiting: the tail above is replayed into the word search, and all of it is
// heard again to confirm a proposed wake phrase (the phrase and a little before it).
constexpr std::size_t keptSamples = 3 * samplesPerSecond / 2;
// The favoured words' share of the word search's language model.
constexpr float favouredWeight = 0.3f;
// Audio waiting for the decoder beyond this much is dropped, oldest first: a decoder that cannot
// keep up must not eat memory.
constexpr std::size_t queuedSamplesLimit = 30 * samplesPerSecond;

constexpr const char* wakeSearch = "wake";
constexpr const char* wordSearch = "words";
constexpr const char* confirmSearch = "confirm";
constexpr const char* soundAlikeSearch = "sound-alikes";
// How sure the search for the forms and their sound-alikes must be: hardly at all, so that each
// phrase gets a score wherever it could have been said.
constexpr double soundAlikeThreshold = 1e-150;
constexpr std::size_t flushSamples = 30 * samplesPerFrame;

// The library logs to one stream for the whole process, and a decoder set up with a log file of
// its own closes the stream others may be writing to. Logging is switched off once, before the
// first decoder, and never touched again.
void silenceLibraryLog() {
    static std::once_flag once;
    std::call_once(once, [] { err_set_logfp(nullptr); });
}

std::string joined(const std::string& a, const std::string& b) {
    if (a.empty())
        return b;
    if (b.empty())
        return a;
    return a + " " + b;
}

std::string hypothesis(ps_decoder_t* decoder) {
    const char* text = ps_get_hyp(decoder, nullptr);
    return text ? text : "";
}

} // namespace

class SphinxRecognition;

// The decoder and its thread. Everything below `worker_` is touched by that thread alone.
class SphinxRecognizer::Engine {
public:
    enum class Kind { audio, end, cancel };
    struct Job {
        Kind kind;
        std::shared_ptr<SphinxRecognition> recognition;
        std::vector<std::int16_t> samples;
    };

    explicit Engine(Setup setup) : setup_(std::move(setup)) {}
    ~Engine() {
        if (decoder_)
            ps_free(decoder_);
        if (config_)
            cmd_ln_free_r(config_);
    }

    std::string load();
    bool available() const { return loaded_; }

    void enqueue(Job job) {
        {
            const std::lock_guard lock(mutex_);
            if (stopping_ || !loaded_)
                return;
            queuedSamples_ += job.samples.size();
            jobs_.push_back(std::move(job));
            while (queuedSamples_ > queuedSamplesLimit)
                dropOldestAudio();
        }
        ready_.notify_one();
    }

    void waitUntilIdle() {
        std::unique_lock lock(mutex_);
        idle_.wait(lock, [this] { return stopping_ || !loaded_ || (jobs_.empty() && !busy_); });
    }

    // Ends the thread; jobs not yet taken are dropped.
    void shutDown() {
        // A load under way finishes first, so that its thread is never left running.
        const std::lock_guard loading(loadMutex_);
        {
            const std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        ready_.notify_one();
        idle_.notify_all();
        if (worker_.joinable())
            worker_.join();
        // Queued jobs hold their recognitions, and those hold this engine.
        jobs_.clear();
        current_.reset();
    }

private:
    enum class Stage { waiting, words };

    std::string open();
    bool setKeyphrases(const char* search, const std::vector<Setup::WakeForm>& phrases);
    std::string loadWordSearch();
    void dropOldestAudio();
    void run();
    void process(Job& job);
    void begin(const std::shared_ptr<SphinxRecognition>& recognition);
    void feed(const std::int16_t* samples, std::size_t count);
    void hearKeptAgain(const char* search, bool fullUtterance, std::size_t quietAfter);
    bool resumeWaiting(bool accepted);
    bool confirmed();
    bool soundsLikeAForm();
    void wakePhraseHeard();
    void endUtterance();
    void finish(std::optional<std::string> error);
    void reportPartial();

    const Setup setup_;
    std::mutex loadMutex_;
    std::atomic<bool> loaded_ = false;
    cmd_ln_t* config_ = nullptr;
    ps_decoder_t* decoder_ = nullptr;

    std::mutex mutex_;
    std::condition_variable ready_;
    std::condition_variable idle_;
    bool busy_ = false;
    std::deque<Job> jobs_;
    std::size_t queuedSamples_ = 0;
    bool stopping_ = false;
    std::thread worker_;

    std::shared_ptr<SphinxRecognition> current_;
    Stage stage_ = Stage::waiting;
    bool inSpeech_ = false;
    std::string committed_; // text of the utterances before the last pause
    std::string reported_;  // the text last reported
    std::deque<std::int16_t> kept_;
};

class SphinxRecognition final : public SpeechRecognizer::Recognition,
                                public std::enable_shared_from_this<SphinxRecognition> {
public:
    using Engine = SphinxRecognizer::Engine;

    SphinxRecognition(std::shared_ptr<Engine> engine, SpeechRecognizer::Mode mode)
        : mode(mode), engine_(std::move(engine)) {}

    void append(const std::int16_t* samples, std::size_t count) override {
        if (!closed_)
            engine_->enqueue({Engine::Kind::audio, shared_from_this(),
                              std::vector<std::int16_t>(samples, samples + count)});
    }

    void begin(SpeechRecognizer::ResultHandler handler) override {
        const std::lock_guard lock(mutex_);
        handler_ = std::move(handler);
        for (const auto& result : held_)
            handler_(result);
        held_.clear();
    }

    void endAudio() override {
        if (!closed_.exchange(true))
            engine_->enqueue({Engine::Kind::end, shared_from_this(), {}});
    }

    void cancel() override {
        if (!cancelled_.exchange(true)) {
            closed_ = true;
            engine_->enqueue({Engine::Kind::cancel, shared_from_this(), {}});
        }
    }

    // From the decoder's thread. Handlers only hand results on, so they run under the lock,
    // which keeps held and new results in order.
    void deliver(SpeechRecognizer::Result result) {
        const std::lock_guard lock(mutex_);
        if (handler_)
            handler_(result);
        else
            held_.push_back(std::move(result));
    }

    const SpeechRecognizer::Mode mode;
    bool finished = false; // the decoder is done with it; decoder's thread only

private:
    std::shared_ptr<Engine> engine_;
    std::atomic<bool> closed_ = false;
    std::atomic<bool> cancelled_ = false;
    std::mutex mutex_;
    SpeechRecognizer::ResultHandler handler_;
    std::vector<SpeechRecognizer::Result> held_;
};

std::string SphinxRecognizer::Engine::load() {
    const std::lock_guard lock(loadMutex_);
    if (loaded_)
        return {};
    {
        const std::lock_guard stateLock(mutex_);
        if (stopping_)
            return "the recogniser has stopped";
    }
    // A failure is not kept: once the models are installed, the next try loads them.
    if (std::string failure = open(); !failure.empty()) {
        if (decoder_)
            ps_free(decoder_);
        if (config_)
            cmd_ln_free_r(config_);
        decoder_ = nullptr;
        config_ = nullptr;
        return failure;
    }
    loaded_ = true;
    worker_ = std::thread([this] { run(); });
    return {};
}

std::string SphinxRecognizer::Engine::open() {
    const fs::path folder = setup_.modelFolder;
    const fs::path acoustic = folder / "en-us";
    const fs::path dictionary = folder / "cmudict-en-us.dict";
    const fs::path language = folder / "en-us.lm.bin";
    for (const fs::path& needed : {acoustic / "mdef", dictionary, language}) {
        std::error_code error;
        if (!fs::is_regular_file(needed, error))
            return "missing " + needed.string();
    }
    char threshold[32];
    std::snprintf(threshold, sizeof threshold, "%g", setup_.wakeThreshold);
    silenceLibraryLog();
    config_ = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", acoustic.c_str(), "-dict",
                          dictionary.c_str(), "-kws_threshold", threshold, nullptr);
    if (!config_)
        return "the recogniser's settings were refused";
    decoder_ = ps_init(config_);
    if (!decoder_)
        return "the speech models in " + folder.string() + " could not be loaded";
    for (const auto& [word, phones] : setup_.extraWords) {
        if (char* known = ps_lookup_word(decoder_, word.c_str())) {
            std::free(known);
            continue;
        }
        if (ps_add_word(decoder_, word.c_str(), phones.c_str(), FALSE) < 0)
            return "the word \"" + word + "\" could not be added";
    }
    if (setup_.wakeForms.empty()) {
        if (ps_set_keyphrase(decoder_, wakeSearch, setup_.wakePhrase.c_str()) < 0)
            return "the wake phrase \"" + setup_.wakePhrase + "\" could not be set";
    } else if (!setKeyphrases(wakeSearch, setup_.wakeForms)) {
        return "the wake phrase \"" + setup_.wakePhrase + "\" could not be set";
    }
    if (!setup_.soundAlikes.empty()) {
        std::vector<Setup::WakeForm> phrases;
        for (const auto& form : setup_.wakeForms)
            phrases.push_back({form.words, soundAlikeThreshold});
        if (phrases.empty())
            phrases.push_back({setup_.wakePhrase, soundAlikeThreshold});
        // A phrase with a word the dictionary lacks is left out.
        for (const std::string& phrase : setup_.soundAlikes) {
            std::istringstream split(phrase);
            bool spelt = true;
            for (std::string word; spelt && split >> word;) {
                char* phones = ps_lookup_word(decoder_, word.c_str());
                spelt = phones != nullptr;
                std::free(phones);
            }
            if (spelt)
                phrases.push_back({phrase, soundAlikeThreshold});
        }
        if (!setKeyphrases(soundAlikeSearch, phrases))
            return "the wake phrase's sound-alikes could not be set";
    }
    if (!setup_.confirmGrammar.empty() &&
        ps_set_jsgf_string(decoder_, confirmSearch, setup_.confirmGrammar.c_str()) < 0)
        return "the wake phrase's grammar was refused";
    return loadWordSearch();
}

// A keyphrase search for `phrases`, each with its own threshold; the library reads them from a
// file.
bool SphinxRecognizer::Engine::setKeyphrases(const char* search,
                                             const std::vector<Setup::WakeForm>& phrases) {
    std::string name = (fs::temp_directory_path() / "pelu-wake-XXXXXX").string();
    const int fd = mkstemp(name.data());
    if (fd < 0)
        return false;
    close(fd);
    {
        std::ofstream list(name);
        for (const auto& phrase : phrases)
            list << phrase.words << " /" << phrase.threshold << "/\n";
    }
    const int result = ps_set_kws(decoder_, search, name.c_str());
    std::remove(name.c_str());
    return result >= 0;
}

std::string SphinxRecognizer::Engine::loadWordSearch() {
    const std::string path = setup_.modelFolder + "/en-us.lm.bin";
    ngram_model_t* general =
        ngram_model_read(config_, path.c_str(), NGRAM_AUTO, ps_get_logmath(decoder_));
    if (!general)
        return "the language model " + path + " could not be read";

    // The favoured words as a language model of their own, all equally likely, mixed in; the
    // favoured phrases' words are likely there only after the word before them in the phrase.
    auto known = [&](const std::string& word) {
        char* phones = ps_lookup_word(decoder_, word.c_str());
        const bool found = phones != nullptr;
        std::free(phones);
        return found;
    };
    std::vector<std::string> words;
    for (const std::string& word : setup_.favouredWords) {
        if (known(word) && std::find(words.begin(), words.end(), word) == words.end())
            words.push_back(word);
    }
    std::vector<std::pair<std::string, std::string>> pairs;
    std::vector<std::string> phraseWords;
    for (const std::string& phrase : setup_.favouredPhrases) {
        std::vector<std::string> list;
        std::istringstream split(phrase);
        for (std::string word; split >> word;)
            list.push_back(word);
        if (!std::all_of(list.begin(), list.end(), known))
            continue;
        for (std::size_t i = 0; i < list.size(); ++i) {
            const std::string& word = list[i];
            if (std::find(words.begin(), words.end(), word) == words.end() &&
                std::find(phraseWords.begin(), phraseWords.end(), word) == phraseWords.end())
                phraseWords.push_back(word);
            const std::pair<std::string, std::string> pair{i > 0 ? list[i - 1] : "", word};
            if (i > 0 && std::find(pairs.begin(), pairs.end(), pair) == pairs.end())
                pairs.push_back(pair);
        }
    }
    ngram_model_t* search = general;
    ngram_model_t* favoured = nullptr;
    if (!words.empty() || !pairs.empty()) {
        std::string name = (fs::temp_directory_path() / "pelu-words-XXXXXX").string();
        const int fd = mkstemp(name.data());
        if (fd >= 0) {
            close(fd);
            {
                std::ofstream arpa(name);
                const double logp = std::log10(1.0 / double(words.size() + 1));
                constexpr double phraseWordLogp = -4;
                constexpr double pairLogp = -0.3;
                arpa << "\\data\\\nngram 1=" << words.size() + phraseWords.size() + 2 << "\n";
                if (!pairs.empty())
                    arpa << "ngram 2=" << pairs.size() << "\n";
                arpa << "\n\\1-grams:\n";
                arpa << "-99 <s> 0\n" << logp << " </s> 0\n";
                for (const std::string& word : words)
                    arpa << logp << ' ' << word << " 0\n";
                for (const std::string& word : phraseWords)
                    arpa << phraseWordLogp << ' ' << word << " 0\n";
                if (!pairs.empty()) {
                    arpa << "\n\\2-grams:\n";
                    for (const auto& [first, second] : pairs)
                        arpa << pairLogp << ' ' << first << ' ' << second << '\n';
                }
                arpa << "\n\\end\\\n";
            }
            favoured =
                ngram_model_read(config_, name.c_str(), NGRAM_ARPA, ps_get_logmath(decoder_));
            std::remove(name.c_str());
        }
        if (favoured) {
            ngram_model_t* models[] = {general, favoured};
            char general_name[] = "general", favoured_name[] = "favoured";
            char* names[] = {general_name, favoured_name};
            const float32 weights[] = {1 - favouredWeight, favouredWeight};
            if (ngram_model_t* mixed = ngram_model_set_init(config_, models, names, weights, 2))
                search = mixed;
        }
    }
    const int result = ps_set_lm(decoder_, wordSearch, search);
    // The set and the decoder keep their own references.
    if (search != general)
        ngram_model_free(search);
    if (favoured)
        ngram_model_free(favoured);
    ngram_model_free(general);
    return result < 0 ? "the word search could not be set up" : "";
}

void SphinxRecognizer::Engine::dropOldestAudio() {
    for (auto job = jobs_.begin(); job != jobs_.end(); ++job) {
        if (job->kind == Kind::audio) {
            queuedSamples_ -= job->samples.size();
            jobs_.erase(job);
            return;
        }
    }
    queuedSamples_ = 0;
}

void SphinxRecognizer::Engine::run() {
    for (;;) {
        Job job;
        {
            std::unique_lock lock(mutex_);
            ready_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            if (stopping_)
                break;
            job = std::move(jobs_.front());
            jobs_.pop_front();
            queuedSamples_ -= job.samples.size();
            busy_ = true;
        }
        process(job);
        {
            const std::lock_guard lock(mutex_);
            busy_ = false;
        }
        idle_.notify_all();
    }
    if (current_)
        finish("the recogniser stopped");
}

void SphinxRecognizer::Engine::process(Job& job) {
    if (job.recognition->finished)
        return;
    if (job.recognition != current_) {
        // The earlier recognition's end is always queued before the next one's audio; a
        // recognition that never had one is ended here.
        if (current_)
            finish(std::nullopt);
        begin(job.recognition);
    }
    switch (job.kind) {
    case Kind::audio:
        feed(job.samples.data(), job.samples.size());
        break;
    case Kind::end:
        finish(std::nullopt);
        break;
    case Kind::cancel:
        finish("cancelled");
        break;
    }
}

void SphinxRecognizer::Engine::begin(const std::shared_ptr<SphinxRecognition>& recognition) {
    current_ = recognition;
    stage_ = recognition->mode == Mode::wakePhrase ? Stage::waiting : Stage::words;
    inSpeech_ = false;
    committed_.clear();
    reported_.clear();
    kept_.clear();
    ps_set_search(decoder_, stage_ == Stage::waiting ? wakeSearch : wordSearch);
    ps_start_utt(decoder_);
}

void SphinxRecognizer::Engine::feed(const std::int16_t* samples, std::size_t count) {
    if (ps_process_raw(decoder_, samples, count, FALSE, FALSE) < 0) {
        finish("the decoder failed");
        return;
    }
    if (stage_ == Stage::waiting) {
        kept_.insert(kept_.end(), samples, samples + count);
        while (kept_.size() > keptSamples)
            kept_.pop_front();
        if (!hypothesis(decoder_).empty()) {
            const bool verified = !setup_.soundAlikes.empty() ? soundsLikeAForm()
                                  : setup_.confirmWake        ? confirmed()
                                                              : true;
            if (verified) {
                wakePhraseHeard();
                return;
            }
        }
    }
    const bool speech = ps_get_in_speech(decoder_);
    if (inSpeech_ && !speech)
        endUtterance();
    inSpeech_ = speech;
    if (stage_ == Stage::words)
        reportPartial();
}

// Hears the kept audio again with `search`, in an utterance of its own that is left open for its
// results, and then `quietAfter` samples of faint room noise.
void SphinxRecognizer::Engine::hearKeptAgain(const char* search, bool fullUtterance,
                                             std::size_t quietAfter) {
    ps_end_utt(decoder_);
    ps_set_search(decoder_, search);
    ps_start_utt(decoder_);
    std::vector<std::int16_t> kept(kept_.begin(), kept_.end());
    std::minstd_rand noise(7);
    std::uniform_int_distribution<int> faint(-8, 8);
    for (std::size_t i = 0; i < quietAfter; ++i)
        kept.push_back(static_cast<std::int16_t>(faint(noise)));
    ps_process_raw(decoder_, kept.data(), kept.size(), FALSE, fullUtterance ? TRUE : FALSE);
}

// Waiting goes on afresh once a proposal has been heard again and its utterance ended; a refused
// one is said as the end of an utterance without the wake phrase, as endUtterance does. Returns
// `accepted`.
bool SphinxRecognizer::Engine::resumeWaiting(bool accepted) {
    ps_set_search(decoder_, wakeSearch);
    ps_start_utt(decoder_);
    inSpeech_ = false;
    if (!accepted) {
        kept_.clear();
        current_->deliver({std::string(), false, std::nullopt});
    }
    return accepted;
}

// Hears the kept audio again with the grammar or the word search; whether that finds the wake
// phrase.
bool SphinxRecognizer::Engine::confirmed() {
    hearKeptAgain(setup_.confirmGrammar.empty() ? wordSearch : confirmSearch, true, 0);
    ps_end_utt(decoder_);
    const std::string heard = hypothesis(decoder_);
    const bool accepted = setup_.confirmWake(heard);
    qCDebug(logVoice()).noquote() << QString("wake phrase proposed, heard \"%1\": %2")
                                         .arg(privateValue(heard))
                                         .arg(accepted ? "accepted" : "refused");
    return resumeWaiting(accepted);
}

// Searches the kept audio for the forms and their sound-alikes; whether a form scores best, by
// the margin.
bool SphinxRecognizer::Engine::soundsLikeAForm() {
    // The search names a phrase only some frames after its end: the quiet after the kept audio
    // lets the last one through.
    hearKeptAgain(soundAlikeSearch, false, flushSamples);
    std::optional<int> form, soundAlike;
    std::string best;
    for (ps_seg_t* seg = ps_seg_iter(decoder_); seg; seg = ps_seg_next(seg)) {
        std::string phrase = ps_seg_word(seg);
        while (!phrase.empty() && phrase.back() == ' ')
            phrase.pop_back();
        std::int32_t acoustic = 0, language = 0, backoff = 0;
        const int score = ps_seg_prob(seg, &acoustic, &language, &backoff);
        const bool isForm = std::find(setup_.soundAlikes.begin(), setup_.soundAlikes.end(),
                                      phrase) == setup_.soundAlikes.end();
        std::optional<int>& slot = isForm ? form : soundAlike;
        if (!slot || score > *slot) {
            slot = score;
            if (isForm)
                best = phrase;
        }
    }
    ps_end_utt(decoder_);
    const bool accepted = form && (!soundAlike || *form - *soundAlike >= setup_.soundAlikeMargin);
    qCDebug(logVoice()).noquote()
        << QString("wake phrase proposed, \"%1\" scores %2 against its sound-alikes' %3: %4")
               .arg(privateValue(best))
               .arg(form.value_or(0))
               .arg(soundAlike.value_or(0))
               .arg(accepted ? "accepted" : "refused");
    return resumeWaiting(accepted);
}

void SphinxRecognizer::Engine::wakePhraseHeard() {
    ps_end_utt(decoder_);
    committed_ = setup_.wakePhrase;
    reported_ = committed_;
    current_->deliver({committed_, false, std::nullopt});
    stage_ = Stage::words;
    ps_set_search(decoder_, wordSearch);
    ps_start_utt(decoder_);
    const std::vector<std::int16_t> tail(kept_.end() - std::min(kept_.size(), replaySamples),
                                         kept_.end());
    kept_.clear();
    inSpeech_ = false;
    feed(tail.data(), tail.size());
}

void SphinxRecognizer::Engine::endUtterance() {
    ps_end_utt(decoder_);
    if (stage_ == Stage::waiting) {
        // An utterance without the wake phrase: said as an empty text, not as the end, so that
        // waiting goes on in this recognition rather than pause for a fresh one, and a wake
        // phrase said right after is heard whole.
        current_->deliver({std::string(), false, std::nullopt});
    } else {
        committed_ = joined(committed_, hypothesis(decoder_));
        reported_ = committed_;
        current_->deliver({committed_, true, std::nullopt});
    }
    ps_start_utt(decoder_);
}

void SphinxRecognizer::Engine::reportPartial() {
    const std::string text = joined(committed_, hypothesis(decoder_));
    if (text == reported_)
        return;
    reported_ = text;
    current_->deliver({text, false, std::nullopt});
}

void SphinxRecognizer::Engine::finish(std::optional<std::string> error) {
    ps_end_utt(decoder_);
    SpeechRecognizer::Result result{std::nullopt, true, std::move(error)};
    if (stage_ == Stage::words && !result.error)
        result.text = joined(committed_, hypothesis(decoder_));
    current_->finished = true;
    current_->deliver(std::move(result));
    current_.reset();
}

SphinxRecognizer::SphinxRecognizer() : SphinxRecognizer(Setup{}) {}

SphinxRecognizer::SphinxRecognizer(Setup setup)
    : engine_(std::make_shared<Engine>(std::move(setup))) {}

SphinxRecognizer::~SphinxRecognizer() {
    engine_->shutDown();
}

std::string SphinxRecognizer::load() {
    return engine_->load();
}

void SphinxRecognizer::waitUntilIdle() {
    engine_->waitUntilIdle();
}

bool SphinxRecognizer::available() const {
    return engine_->available();
}

std::shared_ptr<SpeechRecognizer::Recognition> SphinxRecognizer::recognize(Mode mode) {
    return std::make_shared<SphinxRecognition>(engine_, mode);
}

} // namespace pelu::platform
