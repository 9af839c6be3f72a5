// Listening for "Hey Pelu": how much of one core the listener takes while it waits for the wake
// phrase, and how soon after the last sound of "hey pelu" it is listening. The real listener
// with PocketSphinx on the Qt event loop; the microphone is a stand-in that delivers the
// committed recordings (tests/data/voice) at the pace and in the blocks of the PulseAudio
// capture, with faint room noise in between.
//
// With --dev, first how well it hears: the real listener and recogniser, on a clock of their
// own so that they hear as fast as they can decode, over one half of the development set that
// bench_wake_dev_set makes (the held-out half unless --half tune): how often "hey pelu" wakes it
// by voice and noise, what the commands after it become, and how often near misses and ordinary
// reading wake it. --detector two-stage, grammar and sound-alikes measure detectors in two stages
// instead of the app's single keyphrase search (see twoStageSetup, grammarSetup and
// soundAlikeSetup below); --noise keeps only clips in the conditions named, to tune quicker.
//
//   bench_wake_phrase [--dev FOLDER [--half held|tune] [--noise clean,pink10,...]]
//                     [--detector app|two-stage|grammar|sound-alikes [--bias B]
//                      [--others w1,w2,...] [--margin M]]
//                     [--forms "hey pelu/1e-30,..."] [--words "pelu_ey=P EY L UW,..."]
//                     [--confirm off]
//                     [seconds of waiting, default 30] [rounds per recording, default 3]
#include "WakeDevSet.h"
#include "assistant/Listener.h"
#include "bridge/Time.h"
#include "platform/AudioCapture.h"
#include "platform/Background.h"
#include "platform/PulseCapture.h"
#include "platform/SphinxRecognizer.h"
#include "support/WavFile.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <mutex>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using pelu::platform::AudioCapture;

constexpr double waitingTargetPercent = 5;
constexpr double wakeTargetSeconds = 0.3;
constexpr std::size_t block = pelu::platform::PulseCapture::blockSamples;
constexpr double samplesPerSecond = AudioCapture::sampleRate;

// A microphone that hears a room: faint noise, and now and then a recording played into it.
// Blocks come on a thread of their own every 64 ms, like the PulseAudio capture's.
class LiveMicrophone final : public AudioCapture {
public:
    ~LiveMicrophone() override { stop(); }

    std::string probe() override { return {}; }
    std::string start(Samples samples) override {
        stop();
        running_ = true;
        thread_ = std::thread([this, samples = std::move(samples)] { run(samples); });
        return {};
    }
    bool running() const override { return running_; }
    void stop() override {
        running_ = false;
        if (thread_.joinable())
            thread_.join();
    }

    // Plays `recording` from the next block on.
    void play(std::vector<std::int16_t> recording) {
        const std::lock_guard lock(mutex_);
        playing_ = std::move(recording);
        played_ = 0;
        startedAt_.reset();
    }
    bool playing() const {
        const std::lock_guard lock(mutex_);
        return played_ < playing_.size();
    }
    // When the recording's first sample was heard, once its first block has come.
    std::optional<Clock::time_point> startedAt() const {
        const std::lock_guard lock(mutex_);
        return startedAt_;
    }

private:
    void run(const Samples& samples) {
        std::minstd_rand noise(7);
        std::uniform_int_distribution<int> faint(-8, 8);
        std::vector<std::int16_t> buffer(block);
        Clock::time_point due = Clock::now();
        while (running_) {
            due += std::chrono::microseconds(static_cast<long>(1e6 * block / samplesPerSecond));
            std::this_thread::sleep_until(due);
            {
                const std::lock_guard lock(mutex_);
                for (std::size_t i = 0; i < block; ++i) {
                    const bool fromRecording = played_ < playing_.size();
                    if (fromRecording && played_ == 0)
                        startedAt_ = due - std::chrono::microseconds(static_cast<long>(
                                               1e6 * double(block - i) / samplesPerSecond));
                    buffer[i] = fromRecording ? playing_[played_++]
                                              : static_cast<std::int16_t>(faint(noise));
                }
            }
            samples(buffer.data(), buffer.size());
        }
    }

    std::atomic<bool> running_ = false;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::vector<std::int16_t> playing_;
    std::size_t played_ = 0;
    std::optional<Clock::time_point> startedAt_;
};

// A detector in two stages: a sensitive keyphrase search over several ways of saying "pelu"
// proposes, and the word search, which favours the name, hears the last second and a half again;
// the phrase counts when it wrote the name. After the phrase, "what's my AI doing" with "AI" as
// the letters is favoured as a phrase.
pelu::platform::SphinxRecognizer::Setup twoStageSetup(pelu::platform::SphinxRecognizer::Setup app) {
    constexpr double proposalThreshold = 1e-60;
    app.extraWords = {{"pelu", "P EH L UW"},
                      {"pelu_ah", "P AH L UW"},
                      {"pelu_iy", "P IY L UW"},
                      {"pelu_ow", "P EH L OW"}};
    app.wakeForms.clear();
    for (const auto& [word, phones] : app.extraWords)
        app.wakeForms.push_back({"hey " + word, proposalThreshold});
    app.confirmWake = [](const std::string& heard) {
        return (' ' + heard + ' ').find(" pelu ") != std::string::npos;
    };
    for (const char* word : {"status", "stop"})
        app.favouredWords.emplace_back(word);
    app.favouredPhrases = {"what's my ai doing", "what is my ai doing"};
    return app;
}

// The phones of the acoustic model, each as a word of its own: a loop of them stands for any
// speech at all.
const char* const phones[] = {"AA", "AE", "AH", "AO", "AW", "AY", "B",  "CH", "D",  "DH",
                              "EH", "ER", "EY", "F",  "G",  "HH", "IH", "IY", "JH", "K",
                              "L",  "M",  "N",  "NG", "OW", "OY", "P",  "R",  "S",  "SH",
                              "T",  "TH", "UH", "UW", "V",  "W",  "Y",  "Z",  "ZH"};

// The two-stage detector with a grammar as its second stage: the kept audio is heard as any
// phones or words that sound like the name, or as "hey" and the name somewhere among them;
// `bias` favours the name (written out in full: the grammar reader takes no exponents, and it
// refused weights of a million and more).
pelu::platform::SphinxRecognizer::Setup grammarSetup(pelu::platform::SphinxRecognizer::Setup app,
                                                     double bias, const std::string& others) {
    app = twoStageSetup(app);
    std::string phoneRule = "<phone> = ";
    for (const char* phone : phones) {
        std::string word = "ph_" + QString(phone).toLower().toStdString();
        app.extraWords.emplace_back(word, phone);
        phoneRule += (phoneRule.back() == ' ' ? "" : " | ") + word;
    }
    std::string otherRule = "<other> = <phone>";
    std::stringstream list(others);
    for (std::string word; std::getline(list, word, ',');)
        otherRule += " | " + word;
    char weight[32];
    std::snprintf(weight, sizeof weight, "%f", bias);
    app.confirmGrammar = "#JSGF V1.0;\ngrammar wake;\n" + phoneRule + ";\n" + otherRule +
                         ";\n<name> = pelu | pelu_ah | pelu_iy | pelu_ow;\n"
                         "public <heard> = <other>* (/" +
                         weight + "/ hey <name> | /1/ <other>) <other>*;\n";
    app.confirmWake = [](const std::string& heard) {
        return (' ' + heard).find(" pelu") != std::string::npos;
    };
    return app;
}

// The two-stage detector with a search for sound-alikes as its second stage: the kept audio is
// searched for the ways of saying "hey pelu" and for phrases that sound like it, each scored
// against any phones at all, and the phrase counts when a way of saying it scores best by
// `margin`.
pelu::platform::SphinxRecognizer::Setup soundAlikeSetup(pelu::platform::SphinxRecognizer::Setup app,
                                                        int margin) {
    app = twoStageSetup(app);
    app.confirmWake = nullptr;
    // Not "pelle", "pele" nor "pew": they are most of "pelu" itself, and beat it on voices
    // that clip its last vowel.
    for (const char* word :
         {"peru", "paul", "bella", "pedro", "pillow", "hello", "yellow", "fellow", "below", "pearl",
          "blue", "polo", "pool", "apple", "play", "pay", "jello", "cello", "bellow"})
        app.soundAlikes.push_back(std::string("hey ") + word);
    app.soundAlikes.emplace_back("a pearl");
    app.soundAlikeMargin = margin;
    return app;
}

// "a=b,c=d" split at the commas and then at `separator`: {a, b}, {c, d}. An item without the
// separator is left out.
std::vector<std::pair<std::string, std::string>> splitPairs(const std::string& list,
                                                            char separator) {
    std::vector<std::pair<std::string, std::string>> pairs;
    std::stringstream items(list);
    for (std::string item; std::getline(items, item, ',');) {
        const std::size_t at = item.find(separator);
        if (at != std::string::npos)
            pairs.emplace_back(item.substr(0, at), item.substr(at + 1));
    }
    return pairs;
}

// Runs the event loop until `done` holds or `limit` has passed; whether it holds.
bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const Clock::time_point end = Clock::now() + limit;
    while (!done() && Clock::now() < end) {
        QEventLoop loop;
        QTimer::singleShot(10, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return done();
}

double cpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// Where the wake phrase ends in a recording of "hey pelu, <word>": the end of its first stretch
// of sound, stretches being apart by 50 ms of quiet or more (the comma's pause; the pause
// between "hey" and "pelu" is shorter). A sample index.
std::size_t wakePhraseEnd(const std::vector<std::int16_t>& samples) {
    constexpr std::size_t frame = 160;
    constexpr int loud = 300;
    constexpr int quietFrames = 5;
    std::optional<std::size_t> lastLoud;
    int quiet = 0;
    for (std::size_t at = 0; at + frame <= samples.size(); at += frame) {
        const bool isLoud =
            std::any_of(samples.begin() + long(at), samples.begin() + long(at + frame),
                        [](std::int16_t s) { return std::abs(s) > loud; });
        if (isLoud) {
            lastLoud = at + frame;
            quiet = 0;
        } else if (lastLoud && ++quiet >= quietFrames) {
            return *lastLoud;
        }
    }
    return lastLoud.value_or(samples.size());
}

void report(const char* what, double value, const char* unit, double target) {
    std::printf("%-40s %8.3f %-4s (target < %g %s) %s\n", what, value, unit, target, unit,
                value < target ? "met" : "MISSED");
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    pelu::platform::Background background;
    std::vector<std::string> args(argv + 1, argv + argc);
    auto option = [&](const std::string& name, const std::string& otherwise) {
        const auto found = std::find(args.begin(), args.end(), name);
        if (found == args.end() || found + 1 == args.end())
            return otherwise;
        const std::string value = *(found + 1);
        args.erase(found, found + 2);
        return value;
    };
    const std::string devFolder = option("--dev", "");
    const std::string half = option("--half", "held");
    const std::string detector = option("--detector", "app");
    const double bias = std::atof(option("--bias", "10000").c_str());
    const std::string others =
        option("--others", "hello,yellow,fellow,below,pillow,pedro,paul,peru,bella,blue,pearl");
    const std::string noises = option("--noise", "");
    const std::string forms = option("--forms", "");
    const std::string words = option("--words", "");
    const bool confirm = option("--confirm", "on") == "on";
    // Tuned on the tuning half: a margin of 150 hears a few more and wakes on reading twice as
    // often.
    const int margin = std::atoi(option("--margin", "200").c_str());
    const double waitingSeconds = !args.empty() ? std::atof(args[0].c_str()) : 30;
    const int rounds = args.size() > 1 ? std::atoi(args[1].c_str()) : 3;

    pelu::platform::SphinxRecognizer::Setup setup = pelu::assistant::Listener::recognizerSetup();
    if (detector == "two-stage")
        setup = twoStageSetup(setup);
    else if (detector == "grammar")
        setup = grammarSetup(setup, bias, others);
    else if (detector == "sound-alikes")
        setup = soundAlikeSetup(setup, margin);
    // Tuning: --words "pelu_ey=P EY L UW" adds spellings, --forms "hey pelu/1e-30,hey
    // pelu_ey/1e-35" and --confirm off change the forms and turn the second stage off.
    for (auto& [word, spelling] : splitPairs(words, '='))
        setup.extraWords.emplace_back(std::move(word), std::move(spelling));
    if (!forms.empty()) {
        setup.wakeForms.clear();
        for (auto& [phrase, threshold] : splitPairs(forms, '/'))
            setup.wakeForms.push_back({std::move(phrase), std::atof(threshold.c_str())});
    }
    if (!confirm) {
        setup.confirmWake = nullptr;
        setup.soundAlikes.clear();
    }
    std::printf("detector: %s\n", detector.c_str());
    if (!words.empty()) {
        for (const auto& [word, spelling] : setup.extraWords)
            std::printf("  word \"%s\" as %s\n", word.c_str(), spelling.c_str());
    }
    for (const auto& form : setup.wakeForms)
        std::printf("  form \"%s\" at %g\n", form.words.c_str(), form.threshold);
    if (!devFolder.empty()) {
        auto clips = pelu::bench::readManifest(devFolder, half);
        // --noise clean,pink10: only clips in these conditions, to tune quicker.
        if (!noises.empty())
            std::erase_if(clips, [&](const pelu::bench::DevClip& clip) {
                return (',' + noises + ',').find(',' + clip.condition() + ',') == std::string::npos;
            });
        if (clips.empty()) {
            std::fprintf(stderr, "no clips of the %s half in %s\n", half.c_str(),
                         devFolder.c_str());
            return 1;
        }
        std::printf("development set %s, %s half: %zu clips\n", devFolder.c_str(), half.c_str(),
                    clips.size());
        // Three decoders at once at most: the machine is shared.
        const auto results = pelu::bench::hearDevSet(
            clips, [&] { return std::make_shared<pelu::platform::SphinxRecognizer>(setup); }, 3);
        pelu::bench::printDevResults(results);
        std::fflush(stdout);
    }
    auto microphone = std::make_shared<LiveMicrophone>();
    pelu::assistant::Listener listener({std::make_shared<pelu::platform::SphinxRecognizer>(setup),
                                        microphone, pelu::bridge::makeQtScheduler(), [] {}});

    std::optional<Clock::time_point> listeningAt;
    int wakes = 0;
    bool commanded = false;
    listener.onListening = [&](bool on) {
        if (on) {
            ++wakes;
            if (!listeningAt)
                listeningAt = Clock::now();
        }
    };
    listener.onCommand = [&](pelu::assistant::VoiceCommand, bool) { commanded = true; };
    listener.onUnclear = [&](const std::string&) { commanded = true; };
    listener.onProblem = [](const std::string& problem) {
        std::fprintf(stderr, "listener: %s\n", problem.c_str());
    };

    std::optional<bool> authorized;
    listener.speechAuthorization([&](bool ok) { authorized = ok; });
    if (!runUntil([&] { return authorized.has_value(); }, 60s) || !*authorized) {
        std::fprintf(stderr, "the speech models did not load\n");
        return 1;
    }
    listener.wakeWordOn = true;
    listener.startRecognition(false);

    // A sentence without the wake phrase.
    const std::vector<std::int16_t> chatter =
        pelu::test::readWavSamples(pelu::test::voiceRecording("no-wake-phrase.wav"));
    if (chatter.empty()) {
        std::fprintf(stderr, "no recording no-wake-phrase.wav\n");
        return 1;
    }
    runUntil([] { return false; }, 1s); // the first blocks, before measuring
    // Waiting in a quiet room, then while someone talks on and on without the wake phrase.
    for (const bool talking : {false, true}) {
        wakes = 0;
        const double cpuBefore = cpuSeconds();
        const Clock::time_point wallBefore = Clock::now();
        const Clock::time_point waitEnd =
            wallBefore + std::chrono::milliseconds(static_cast<long>(waitingSeconds * 1000));
        while (Clock::now() < waitEnd) {
            if (talking && !microphone->playing())
                microphone->play(chatter);
            runUntil([] { return false; }, 100ms);
        }
        const double cpu = cpuSeconds() - cpuBefore;
        const double wall = std::chrono::duration<double>(Clock::now() - wallBefore).count();
        if (!talking) {
            std::printf("waited %.1f s in a quiet room; false wakes: %d\n", wall, wakes);
            report("CPU while waiting for the wake phrase", 100 * cpu / wall, "%",
                   waitingTargetPercent);
        } else {
            std::printf("waited %.1f s through talk without the wake phrase; false wakes: %d\n",
                        wall, wakes);
            std::printf("%-40s %8.3f %%\n", "CPU while waiting through talk", 100 * cpu / wall);
        }
        while (microphone->playing())
            runUntil([] { return false; }, 100ms);
        if (listener.awake())
            runUntil([&] { return !listener.awake(); }, 10s);
    }

    // From the end of "hey pelu" to listening.
    std::vector<double> delays;
    for (const char* name : {"hey-pelu-deny.wav", "hey-pelu-allow.wav"}) {
        const std::vector<std::int16_t> recording =
            pelu::test::readWavSamples(pelu::test::voiceRecording(name));
        if (recording.empty()) {
            std::fprintf(stderr, "no recording %s\n", name);
            return 1;
        }
        const double phraseEnd = double(wakePhraseEnd(recording)) / samplesPerSecond;
        for (int round = 0; round < rounds; ++round) {
            listeningAt.reset();
            commanded = false;
            microphone->play(recording);
            // The command ends the utterance, and the listener waits afresh.
            runUntil([&] { return commanded && !microphone->playing(); }, 15s);
            runUntil([] { return false; }, 700ms);
            const std::optional<Clock::time_point> started = microphone->startedAt();
            if (!listeningAt || !started) {
                std::printf("%s round %d: never listening\n", name, round + 1);
                continue;
            }
            const double delay =
                std::chrono::duration<double>(*listeningAt - *started).count() - phraseEnd;
            std::printf("%s round %d: phrase ends at %.2f s, listening %.3f s later\n", name,
                        round + 1, phraseEnd, delay);
            delays.push_back(delay);
        }
    }
    if (delays.empty()) {
        std::printf("the wake phrase was never heard\n");
        return 1;
    }
    std::sort(delays.begin(), delays.end());
    std::printf("wake phrase heard in %zu of %d rounds\n", delays.size(), 2 * rounds);
    report("from the end of \"hey pelu\" to listening (median)", delays[delays.size() / 2], "s",
           wakeTargetSeconds);
    report("from the end of \"hey pelu\" to listening (slowest)", delays.back(), "s",
           wakeTargetSeconds);
    listener.stop();
    return 0;
}
