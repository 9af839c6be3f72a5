/*
 * Measures wake word and command recognition over labelled clips and prints the figures beside
 * their targets. readManifest turns a tab-separated list into DevClip records, hearDevSet shares
 * them out among worker threads, and listenTo plays one clip through a new listener and returns a
 * Heard. Each worker has its own recogniser and reuses it from clip to clip, while one mutex
 * guards the DevResults they all fill. printDevResults reads those tallies once the workers have
 * been joined, and finds them by keys that must be spelled exactly as hearDevSet built them.
 */
#pragma once

// How well the listener hears on the development set of bench_wake_dev_set: each clip goes
// through a real Listener and SphinxRecognizer whose clock moves with the audio, so a clip is
// heard as fast as the decoder goes and the listener's timers fire as they would live.
#include "assistant/Listener.h"
#include "assistant/VoiceCommand.h"
#include "platform/AudioCapture.h"
#include "platform/SphinxRecognizer.h"
#include "support/FakeScheduler.h"
#include "support/WavFile.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <deque>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace pelu::bench {

// A microphone the feeding loop plays into by hand.
class HandMicrophone final : public platform::AudioCapture {
public:
    std::string probe() override { return {}; }
    // Opens no device and starts no thread: the callback is only stored, so samples arrive on
    // whichever thread calls play.
    std::string start(Samples samples) override {
        samples_ = std::move(samples);
        return {};
    }
    bool running() const override { return bool(samples_); }
    void stop() override { samples_ = nullptr; }
    // Blocks played before start or after stop are dropped, so the feeding loop can keep going
    // whatever the listener does with its microphone.
    void play(const std::int16_t* samples, std::size_t count) {
        if (samples_)
            samples_(samples, count);
    }

private:
    Samples samples_;
};

// readManifest fills this by position, so the order of the members matters and snr has to stay
// last.
struct DevClip {
    std::string file, half, voice, speed, kind, noise, expected, text;
    int snr = 99;
    // The key the tallies are grouped by: noise "pink" with snr 10 gives "pink10", while "clean"
    // ignores snr. printDevResults has columns only for the spellings in its own list.
    std::string condition() const {
        return noise == "clean" ? "clean" : noise + std::to_string(snr);
    }
};

struct Heard {
    int wakes = 0;
    // A recognised command is stored with an empty text; an unclear utterance has no command and
    // keeps the text that was heard.
    std::vector<std::pair<std::optional<assistant::VoiceCommand>, std::string>> utterances;
    double seconds = 0;
};

// Returns the clips whose second column equals `half`, or an empty list when the manifest cannot
// be opened.
inline std::vector<DevClip> readManifest(const std::string& folder, const std::string& half) {
    std::vector<DevClip> clips;
    std::ifstream in(folder + "/manifest.tsv");
    std::string line;
    // The first line holds no clip and is skipped.
    std::getline(in, line);
    while (std::getline(in, line)) {
        std::vector<std::string> f;
        std::stringstream fields(line);
        std::string field;
        while (std::getline(fields, field, '\t'))
            f.push_back(field);
        // getline yields no field after a final tab, so a nine-column row whose last column is
        // empty counts eight fields and is skipped too.
        if (f.size() < 9 || f[1] != half)
            continue;
        // Column 6 comes last because it fills snr; atoi makes it 0 when it is not a number.
        clips.push_back({folder + "/" + f[0], f[1], f[2], f[3], f[4], f[5], f[7], f[8],
                         std::atoi(f[6].c_str())});
    }
    return clips;
}

// Plays `samples` and then a little room into a fresh listener; what it did.
inline Heard listenTo(const std::shared_ptr<platform::SphinxRecognizer>& recognizer,
                      const std::vector<std::int16_t>& samples) {
    // This is also the step by which the clock moves, so a smaller block times the listener's
    // timers more finely at the price of more waits for the recogniser.
    constexpr std::size_t block = 1024;
    constexpr double rate = platform::AudioCapture::sampleRate;
    // The clock moves with the audio played.
    auto clock = std::make_shared<test::FakeScheduler>();
    auto microphone = std::make_shared<HandMicrophone>();
    Heard heard;
    {
        // The callbacks below refer to `heard`, so the listener lives in an inner block and is
        // gone before the result is returned.
        assistant::Listener listener({recognizer, microphone, clock, [] {}});
        // Adding the bool counts only the changes to listening: true adds 1 and false adds 0.
        listener.onListening = [&](bool on) { heard.wakes += on; };
        // Commands reported without the wake flag are left out, while every unclear text is kept.
        listener.onCommand = [&](assistant::VoiceCommand command, bool wake) {
            if (wake)
                heard.utterances.emplace_back(command, "");
        };
        listener.onUnclear = [&](const std::string& text) {
            heard.utterances.emplace_back(std::nullopt, text);
        };
        listener.wakeWordOn = true;
        listener.startRecognition(false);
        // Two seconds of very faint noise, at most 8 steps either way, follow the clip. The fixed
        // seed gives each clip the same room, so results can be compared.
        std::vector<std::int16_t> room(std::size_t(2 * rate));
        std::minstd_rand noise(7);
        std::uniform_int_distribution<int> faint(-8, 8);
        for (auto& s : room)
            s = std::int16_t(faint(noise));
        const std::vector<std::int16_t>* parts[] = {&samples, &room};
        for (const std::vector<std::int16_t>* part : parts) {
            for (std::size_t at = 0; at < part->size(); at += block) {
                // The last block may be short: 2500 samples play as 1024, 1024 and 452, and the
                // clock then moves by 452 samples' time only.
                const std::size_t count = std::min(block, part->size() - at);
                microphone->play(part->data() + at, count);
                // The recogniser finishes the block before the clock moves. Otherwise timers could
                // run ahead of the decoding, and the outcome would depend on how fast the machine
                // is.
                recognizer->waitUntilIdle();
                clock->advance(double(count) / rate);
            }
        }
        // The listener's own waits end without more audio.
        clock->advance(assistant::Listener::awakeWindowSeconds + 1);
        // The recogniser outlives this listener and serves the next clip, so its remaining work is
        // finished and the posted calls are run here, while the listener and its callbacks still
        // exist.
        listener.stop();
        recognizer->waitUntilIdle();
        clock->runPosted();
    }
    // The clip alone, without the added room, so that wakes per hour are reckoned on the recorded
    // audio.
    heard.seconds = double(samples.size()) / rate;
    return heard;
}

struct Tally {
    int count = 0, hits = 0;
    void add(bool hit) {
        ++count;
        hits += hit;
    }
    // An empty tally gives 0 instead of dividing by zero.
    double percent() const { return count ? 100.0 * hits / count : 0; }
    std::string text() const {
        // Counts up to 999 take 12 characters, which fits the 13-wide columns of the report: 7
        // hits of 9 end in 78%.
        char out[32];
        std::snprintf(out, sizeof out, "%3d/%-3d %3.0f%%", hits, count, percent());
        return out;
    }
};

struct DevResults {
    std::map<std::string, std::map<std::string, Tally>> recall; // voice → condition
    std::map<std::string, Tally> recallByCondition;
    std::map<std::string, Tally> nearByCondition;
    std::map<std::string, std::pair<int, double>> readingWakes; // condition → wakes, seconds
    // The text and the condition are joined by a tab.
    std::map<std::string, Tally> commands;                      // "text condition"
    // Holds only the clips that woke the listener: if 8 of 10 clips wake it and 6 are right,
    // `commands` has 6/10 and this has 6/8.
    std::map<std::string, Tally> commandsGivenWake;
    // Filled from clean clips only.
    std::map<std::string, std::map<std::string, int>> misheard; // text → what it became
};

// Hears every clip of `clips` with `threads` recognisers made by `make`.
inline DevResults
hearDevSet(const std::vector<DevClip>& clips,
           const std::function<std::shared_ptr<platform::SphinxRecognizer>()>& make, int threads) {
    DevResults results;
    std::mutex mutex;
    std::atomic<std::size_t> next = 0;
    std::atomic<int> done = 0;
    auto work = [&] {
        // A worker whose recogniser fails to load leaves before claiming a clip, so the others
        // hear them all; if every load fails, the results stay empty.
        auto recognizer = make();
        if (const std::string failure = recognizer->load(); !failure.empty()) {
            std::fprintf(stderr, "%s\n", failure.c_str());
            return;
        }
        // The atomic increment hands each index to exactly one worker, and a slow clip holds up
        // only its own thread.
        for (std::size_t i = next++; i < clips.size(); i = next++) {
            const DevClip& clip = clips[i];
            const Heard heard = listenTo(recognizer, test::readWavSamples(clip.file));
            const std::string condition = clip.condition();
            // Taken after the clip has been heard, so the slow decoding runs in parallel and only
            // the tallying is serialised.
            const std::lock_guard lock(mutex);
            if (clip.kind == "wake") {
                // A clip is one hit however many times it woke the listener.
                results.recall[clip.voice][condition].add(heard.wakes > 0);
                results.recallByCondition[condition].add(heard.wakes > 0);
                // "wake" marks a clip with no command to check; of the other values, "deny" wants
                // deny and anything else wants status.
                if (clip.expected != "wake") {
                    using assistant::VoiceCommand;
                    const VoiceCommand want =
                        clip.expected == "deny" ? VoiceCommand::deny : VoiceCommand::status;
                    bool right = false;
                    std::string became = "(nothing)";
                    // One matching utterance makes the clip right, even among wrong ones, while
                    // `became` keeps the last utterance.
                    for (const auto& [command, text] : heard.utterances) {
                        if (command == want)
                            right = true;
                        became = command ? (*command == VoiceCommand::deny     ? "deny"
                                            : *command == VoiceCommand::status ? "status"
                                                                               : "allow")
                                         : "unclear: " + text;
                    }
                    // Without a wake this replaces whatever unclear text was noted.
                    if (heard.wakes == 0)
                        became = "(no wake)";
                    const std::string key = clip.text + "\t" + condition;
                    results.commands[key].add(right);
                    if (heard.wakes > 0)
                        results.commandsGivenWake[key].add(right);
                    if (condition == "clean")
                        ++results.misheard[clip.text][right ? "(right)" : became];
                }
            } else if (clip.kind == "near") {
                results.nearByCondition[condition].add(heard.wakes > 0);
            } else {
                // Any other kind counts as ordinary reading. Here every wake counts, not just
                // whether there was one, because the report gives a rate per hour.
                auto& [wakes, seconds] = results.readingWakes[condition];
                wakes += heard.wakes;
                seconds += heard.seconds;
            }
            if (++done % 100 == 0)
                std::fprintf(stderr, "heard %d of %zu clips\n", done.load(), clips.size());
        }
    };
    std::vector<std::thread> workers;
    for (int i = 0; i < threads; ++i)
        workers.emplace_back(work);
    // The workers use this function's locals by reference, so all must end before it returns;
    // after that the results need no lock.
    for (auto& worker : workers)
        worker.join();
    return results;
}

inline void printDevResults(const DevResults& r) {
    const std::vector<std::string> conditions = {"clean",   "white20", "pink20",  "babble20",
                                                 "white10", "pink10",  "babble10"};
    auto verdict = [](bool met) { return met ? "met" : "MISSED"; };
    std::printf("\nwake recall by voice and noise (clips woken / clips)\n%-26s", "voice");
    for (const auto& c : conditions)
        std::printf(" %-13s", c.c_str());
    std::printf("\n");
    // Starts at the highest possible percentage and is lowered only by voices that have clean
    // clips.
    double lowestClean = 100;
    for (const auto& [voice, byCondition] : r.recall) {
        std::printf("%-26s", voice.c_str());
        for (const auto& c : conditions) {
            const auto found = byCondition.find(c);
            std::printf(" %-13s", found == byCondition.end() ? "-" : found->second.text().c_str());
        }
        std::printf("\n");
        if (const auto clean = byCondition.find("clean"); clean != byCondition.end())
            lowestClean = std::min(lowestClean, clean->second.percent());
    }
    std::printf("%-26s", "all voices");
    for (const auto& c : conditions) {
        const auto found = r.recallByCondition.find(c);
        std::printf(" %-13s",
                    found == r.recallByCondition.end() ? "-" : found->second.text().c_str());
    }
    std::printf("\n%-26s", "near misses woken");
    for (const auto& c : conditions) {
        const auto found = r.nearByCondition.find(c);
        std::printf(" %-13s",
                    found == r.nearByCondition.end() ? "-" : found->second.text().c_str());
    }
    std::printf("\n\n");

    // A missing key reads as 0 %, so where a line should be left out for lack of clips, the caller
    // checks for the key first.
    auto percentOf = [&](const std::map<std::string, Tally>& m, const std::string& key) {
        const auto found = m.find(key);
        return found == m.end() ? 0.0 : found->second.percent();
    };
    const double clean = percentOf(r.recallByCondition, "clean");
    if (r.recallByCondition.contains("clean"))
        std::printf("%-52s %6.1f %%  (target >= 80 %%) %s\n", "clean wake recall, all voices",
                    clean, verdict(clean >= 80));
    if (r.recallByCondition.contains("clean"))
        std::printf("%-52s %6.1f %%  (target >= 50 %%) %s\n", "clean wake recall, weakest voice",
                    lowestClean, verdict(lowestClean >= 50));
    for (const std::string c : {"white20", "pink20", "babble20"}) {
        if (!r.recallByCondition.contains(c))
            continue;
        const double p = percentOf(r.recallByCondition, c);
        // Cutting the last two characters removes the level: "white20" prints as "white".
        std::printf("%-52s %6.1f %%  (target >= 50 %%) %s\n",
                    ("wake recall at 20 dB, " + c.substr(0, c.size() - 2)).c_str(), p,
                    verdict(p >= 50));
    }
    for (const auto& [condition, limit] :
         std::vector<std::pair<std::string, double>>{{"clean", 1}, {"pink10", 3}}) {
        const auto found = r.readingWakes.find(condition);
        if (found == r.readingWakes.end())
            continue;
        const auto [wakes, seconds] = found->second;
        // For example, 3 wakes in 5400 seconds are 2 per hour, which misses the clean limit of 1
        // but meets the pink10 limit of 3.
        const double perHour = wakes * 3600 / seconds;
        std::printf("%-52s %6.1f /h  (target <= %g /h) %s   [%d in %.1f min]\n",
                    ("false wakes in ordinary reading, " + condition).c_str(), perHour, limit,
                    verdict(perHour <= limit), wakes, seconds / 60);
    }
    // Adds up clips instead of averaging percentages, so large conditions weigh more: 1 of 10 and
    // 0 of 90 give 1 %, not 5 %.
    Tally nearAll;
    for (const auto& [condition, tally] : r.nearByCondition) {
        nearAll.count += tally.count;
        nearAll.hits += tally.hits;
    }
    std::printf("%-52s %6.1f %%  (target <= 2 %%) %s\n", "near misses woken, all noise",
                nearAll.percent(), verdict(nearAll.percent() <= 2));
    const double nearClean = percentOf(r.nearByCondition, "clean");
    std::printf("%-52s %6.1f %%  (target <= 2 %%) %s\n", "near misses woken, clean", nearClean,
                verdict(nearClean <= 2));

    std::printf("\ncommands after the wake phrase (right / clips; given woken)\n");
    for (const std::string text :
         {"hey pelu, what's my A I doing", "hey pelu, deny", "hey pelu, status"}) {
        std::printf("%-32s", text.c_str());
        for (const auto& c : conditions) {
            const std::string key = text + "\t" + c;
            const auto found = r.commands.find(key);
            std::printf(" %-13s", found == r.commands.end() ? "-" : found->second.text().c_str());
        }
        std::printf("\n%-32s", "  given woken");
        for (const auto& c : conditions) {
            const std::string key = text + "\t" + c;
            const auto found = r.commandsGivenWake.find(key);
            std::printf(" %-13s",
                        found == r.commandsGivenWake.end() ? "-" : found->second.text().c_str());
        }
        std::printf("\n");
    }
    for (const std::string text :
         {"hey pelu, what's my A I doing", "hey pelu, deny", "hey pelu, status"}) {
        const double all = percentOf(r.commands, text + "\tclean");
        // The verdict rests on this figure, which leaves out clips that never woke the listener;
        // the share of all clips is printed beside it in brackets.
        const double woken = percentOf(r.commandsGivenWake, text + "\tclean");
        // The first ten characters are "hey pelu, ", so "hey pelu, deny" is shown as "deny".
        std::printf("%-52s %6.1f %%  (target >= 80 %%) %s   [%.0f %% of clips]\n",
                    ("\"" + text.substr(10) + "\" after the wake phrase, clean").c_str(), woken,
                    verdict(woken >= 80), all);
    }
    std::printf("\nwhat the clean commands became\n");
    for (const auto& [text, became] : r.misheard) {
        std::printf("  %s:", text.c_str());
        for (const auto& [what, count] : became)
            std::printf(" [%s] %d", what.c_str(), count);
        std::printf("\n");
    }
    std::printf("\n");
}

} // namespace pelu::bench
