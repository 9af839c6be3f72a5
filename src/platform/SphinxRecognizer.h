#pragma once

#include "platform/SpeechRecognizer.h"

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace pelu::platform {

// Recognition with PocketSphinx, on this computer. While waiting it only spots the wake phrase
// (a keyphrase search, cheap enough to run all the time, whose finds may be heard again before
// they count); once the phrase is heard, and in
// command mode from the start, it runs the language-model search with a few words favoured. The
// audio right after the wake phrase is kept and replayed into the second search, so words said
// in the same breath are not lost. Text heard before a pause stays in later results.
//
// One decoder serves every recognition, one after the other, on a thread of its own: the models
// are loaded once, and a recognition that follows another takes over the decoder when the
// earlier one's audio has ended.
class SphinxRecognizer final : public SpeechRecognizer {
public:
    struct Setup {
        // The acoustic model ("en-us"), the dictionary and the language model live here.
        std::string modelFolder = "/usr/share/pocketsphinx/model/en-us";
        std::string wakePhrase = "hey pelu";
        // Words the dictionary lacks, with their phones.
        std::vector<std::pair<std::string, std::string>> extraWords = {{"pelu", "P EH L UW"}};
        // Words heard more readily in command mode; words the dictionary lacks are left out.
        std::vector<std::string> favouredWords;
        // Phrases heard more readily in command mode: each word is favoured after the one before
        // it; phrases with a word the dictionary lacks are left out.
        std::vector<std::string> favouredPhrases;
        // How sure the keyphrase search must be; smaller finds more and wakes falsely more.
        double wakeThreshold = 1e-20;
        // A spoken form of the wake phrase for the keyphrase search, in dictionary words (those
        // of extraWords included), and how sure the search must be of it.
        struct WakeForm {
            std::string words;
            double threshold;
        };
        // The forms the keyphrase search looks for; none: wakePhrase alone at wakeThreshold.
        std::vector<WakeForm> wakeForms;
        // When set, a form the keyphrase search found only proposes the wake phrase: the audio
        // before it is heard again, and the phrase counts when this accepts that text.
        std::function<bool(const std::string&)> confirmWake;
        // What hears it again: a grammar (JSGF) over dictionary words (those of extraWords
        // included), or when empty the word search.
        std::string confirmGrammar;
        // Phrases that sound like the wake phrase and are not it ("hey peru"), in dictionary
        // words; one with a word the dictionary lacks is left out. When given, a form the
        // keyphrase search found only proposes the wake phrase: the kept audio is searched again
        // for the forms and these, each scored against any phones at all, and the phrase counts
        // when the best form scores at least soundAlikeMargin above every sound-alike (in the
        // library's log units, 1.0001 to the 1024th). This takes the place of confirmWake.
        std::vector<std::string> soundAlikes;
        int soundAlikeMargin = 0;
    };

    SphinxRecognizer();
    explicit SphinxRecognizer(Setup setup);
    ~SphinxRecognizer() override;
    SphinxRecognizer(const SphinxRecognizer&) = delete;
    SphinxRecognizer& operator=(const SphinxRecognizer&) = delete;

    std::string load() override;
    bool available() const override;
    bool onDevice() const override { return true; }
    std::shared_ptr<Recognition> recognize(Mode mode) override;

    // Waits until all audio given so far has been decoded and its results handed over.
    void waitUntilIdle();

    class Engine;

private:
    std::shared_ptr<Engine> engine_;
};

} // namespace pelu::platform
