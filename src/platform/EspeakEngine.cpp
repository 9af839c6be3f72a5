#include "platform/EspeakEngine.h"

#include "platform/Log.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <espeak-ng/speak_lib.h>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

namespace pelu::platform {

namespace {

// espeak's own default, spoken when an utterance names no voice it has.
constexpr const char* fallbackVoice = "en";

// The consumer of the synthesis in progress; set and cleared with the engine's mutex held.
const EspeakEngine::Consumer* activeConsumer = nullptr;

int synthCallback(short* samples, int count, espeak_EVENT*) {
    if (!samples || count <= 0 || !activeConsumer) {
        return 0;
    }
    static_assert(sizeof(short) == sizeof(std::int16_t));
    const bool more = (*activeConsumer)(reinterpret_cast<const std::int16_t*>(samples),
                                        static_cast<std::size_t>(count));
    return more ? 0 : 1;
}

std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

bool allLetters(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](unsigned char c) { return std::isalpha(c) != 0; });
}

// espeak-ng writes to standard error for each voice whose dictionary is the short one ("Full
// dictionary is not installed for 'be'"): noise beside the log, for voices that speak all the
// same. While the voices are probed, descriptor 2 goes to an anonymous file; afterwards what
// else was written meanwhile (a log line of another thread) is passed on. Only the last
// `kept` bytes are passed on.
class QuietErrors {
public:
    static constexpr off_t kept = 64 * 1024;

    QuietErrors() {
        ::fflush(stderr);
        file_ = ::memfd_create("pelu-espeak-errors", MFD_CLOEXEC);
        saved_ = file_ >= 0 ? ::fcntl(2, F_DUPFD_CLOEXEC, 3) : -1;
        if (saved_ >= 0 && ::dup2(file_, 2) < 0) {
            ::close(saved_);
            saved_ = -1;
        }
    }
    ~QuietErrors() {
        if (saved_ >= 0) {
            ::fflush(stderr);
            ::dup2(saved_, 2);
            ::close(saved_);
            passOn();
        }
        if (file_ >= 0) {
            ::close(file_);
        }
    }
    QuietErrors(const QuietErrors&) = delete;
    QuietErrors& operator=(const QuietErrors&) = delete;

private:
    void passOn() const {
        const off_t size = ::lseek(file_, 0, SEEK_END);
        if (size <= 0) {
            return;
        }
        const off_t from = std::max<off_t>(0, size - kept);
        std::string text(static_cast<std::size_t>(size - from), '\0');
        const ssize_t got = ::pread(file_, text.data(), text.size(), from);
        text.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
        std::string shown;
        for (std::size_t start = 0; start < text.size();) {
            const std::size_t end = std::min(text.find('\n', start), text.size() - 1) + 1;
            const std::string_view line(text.data() + start, end - start);
            if (!line.starts_with("Full dictionary is not installed for ")) {
                shown += line;
            }
            start = end;
        }
        for (std::size_t written = 0; written < shown.size();) {
            const ssize_t n = ::write(2, shown.data() + written, shown.size() - written);
            if (n <= 0) {
                break;
            }
            written += static_cast<std::size_t>(n);
        }
    }

    int file_ = -1;
    int saved_ = -1;
};

std::string trimmed(const char* text) {
    std::string_view view = text ? text : "";
    while (!view.empty() && std::isspace(static_cast<unsigned char>(view.front()))) {
        view.remove_prefix(1);
    }
    while (!view.empty() && std::isspace(static_cast<unsigned char>(view.back()))) {
        view.remove_suffix(1);
    }
    return std::string(view);
}

// A voice's languages come as pairs of a priority byte and a string, ended by a zero byte; the
// first is the voice's own language.
std::string firstLanguage(const char* languages) {
    if (!languages || languages[0] == 0) {
        return {};
    }
    return languages + 1;
}

} // namespace

EspeakEngine& EspeakEngine::shared() {
    static EspeakEngine engine;
    return engine;
}

bool EspeakEngine::start() {
    if (started_) {
        return sampleRate_ > 0;
    }
    started_ = true;
    const int rate =
        espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 0, nullptr, espeakINITIALIZE_DONT_EXIT);
    if (rate <= 0) {
        qCWarning(logVoice) << "espeak-ng could not start; nothing will be spoken";
        return false;
    }
    espeak_SetSynthCallback(synthCallback);
    sampleRate_ = rate;
    return true;
}

int EspeakEngine::sampleRate() {
    std::lock_guard lock(mutex_);
    start();
    return sampleRate_;
}

std::vector<SpeechVoice> EspeakEngine::voices() {
    return installed();
}

const std::vector<SpeechVoice>& EspeakEngine::installed() {
    std::call_once(voicesLoaded_, [this] { voices_ = loadVoices(); });
    return voices_;
}

std::vector<SpeechVoice> EspeakEngine::loadVoices() {
    std::lock_guard lock(mutex_);
    if (!start()) {
        return {};
    }
    // The list is espeak's own storage, valid until the next call that lists or loads voices.
    struct Listed {
        std::string identifier, name, language;
    };
    std::vector<Listed> listed;
    if (const espeak_VOICE** list = espeak_ListVoices(nullptr)) {
        for (; *list; ++list) {
            const espeak_VOICE& voice = **list;
            if (!voice.identifier) {
                continue;
            }
            listed.push_back({voice.identifier, trimmed(voice.name),
                              espeakLanguageTag(firstLanguage(voice.languages))});
        }
    }
    std::vector<SpeechVoice> found;
    const QuietErrors quiet;
    for (Listed& voice : listed) {
        if (voice.identifier.starts_with("mb/") || voice.identifier.empty() ||
            voice.language.empty()) {
            continue;
        }
        if (espeak_SetVoiceByName(voice.identifier.c_str()) != EE_OK) {
            qCInfo(logVoice) << "skipping voice" << voice.identifier.c_str()
                             << "whose data does not load";
            continue;
        }
        found.push_back({std::move(voice.identifier), std::move(voice.name),
                         std::move(voice.language), SpeechVoice::Quality::standard});
    }
    return found;
}

bool EspeakEngine::synthesize(const SpeechUtterance& utterance, const Consumer& consume) {
    // Only an identifier from the list reaches espeak, which would read any path it is given.
    const std::vector<SpeechVoice>& listed = installed();
    const bool known =
        utterance.voiceIdentifier &&
        std::any_of(listed.begin(), listed.end(), [&](const SpeechVoice& voice) {
            return voice.identifier == *utterance.voiceIdentifier;
        });
    const std::string wanted = known ? *utterance.voiceIdentifier : std::string(fallbackVoice);

    std::lock_guard lock(mutex_);
    if (!start()) {
        return false;
    }
    // Loading a voice reads its files, so the one in use stays loaded until another is asked for.
    if (wanted != loadedVoice_) {
        loadedVoice_.clear();
        if (espeak_SetVoiceByName(wanted.c_str()) == EE_OK) {
            loadedVoice_ = wanted;
        } else if (wanted != fallbackVoice && espeak_SetVoiceByName(fallbackVoice) == EE_OK) {
            loadedVoice_ = fallbackVoice;
        } else {
            return false;
        }
    }
    espeak_SetParameter(espeakRATE, espeakRate(utterance.rate), 0);
    espeak_SetParameter(espeakPITCH,
                        espeakPitch(utterance.pitchMultiplier, espeak_GetParameter(espeakPITCH, 0)),
                        0);
    activeConsumer = &consume;
    const espeak_ERROR result =
        espeak_Synth(utterance.text.c_str(), utterance.text.size() + 1, 0, POS_CHARACTER, 0,
                     espeakCHARS_UTF8 | espeakENDPAUSE, nullptr, nullptr);
    activeConsumer = nullptr;
    return result == EE_OK;
}

int espeakRate(float rate) {
    // The setting's scale has its normal rate at 0.5. Its slowest, normal and fastest rates meet
    // espeak's own minimum, normal and maximum words per minute, linear in between; the default
    // setting, 0.52, gives 186 words per minute.
    if (!std::isfinite(rate)) {
        return espeakRATE_NORMAL;
    }
    const float clamped = std::clamp(rate, 0.0f, 1.0f);
    const float wordsPerMinute =
        clamped <= 0.5f
            ? espeakRATE_MINIMUM + (espeakRATE_NORMAL - espeakRATE_MINIMUM) * (clamped / 0.5f)
            : espeakRATE_NORMAL +
                  (espeakRATE_MAXIMUM - espeakRATE_NORMAL) * ((clamped - 0.5f) / 0.5f);
    return static_cast<int>(std::lround(wordsPerMinute));
}

int espeakPitch(float multiplier, int defaultPitch) {
    if (!std::isfinite(multiplier)) {
        return std::clamp(defaultPitch, 0, 100);
    }
    const double pitch = std::clamp(static_cast<double>(defaultPitch) * multiplier, 0.0, 100.0);
    return static_cast<int>(std::lround(pitch));
}

std::string espeakLanguageTag(std::string_view language) {
    std::string tag;
    bool first = true;
    bool privateUse = false; // after a singleton such as "x", every subtag stays in lower case
    std::size_t start = 0;
    while (start <= language.size()) {
        std::size_t end = language.find('-', start);
        if (end == std::string_view::npos) {
            end = language.size();
        }
        std::string subtag = lower(language.substr(start, end - start));
        if (first) {
            privateUse = subtag.size() == 1;
        } else {
            tag += '-';
            if (!privateUse && subtag.size() == 1) {
                privateUse = true;
            } else if (!privateUse && subtag.size() == 2 && allLetters(subtag)) {
                std::transform(subtag.begin(), subtag.end(), subtag.begin(),
                               [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
            } else if (!privateUse && subtag.size() == 4 && allLetters(subtag)) {
                subtag[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(subtag[0])));
            }
        }
        tag += subtag;
        first = false;
        start = end + 1;
    }
    return tag;
}

} // namespace pelu::platform
