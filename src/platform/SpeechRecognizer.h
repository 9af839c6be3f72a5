#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace pelu::platform {

// Speech recognition on this computer; no audio ever leaves it. Audio is 16 kHz mono 16-bit,
// as AudioCapture delivers it.
class SpeechRecognizer {
public:
    // What a recognition listens for: only the wake phrase (and, once it is heard, the words
    // that follow it), or everything said.
    enum class Mode { wakePhrase, command };

    struct Result {
        // Everything recognised so far in this recognition, words from before a pause included;
        // absent when the result only carries an error or the end.
        std::optional<std::string> text;
        // The end of an utterance: the speaker paused, or the audio ended. While only the wake
        // phrase is listened for, a pause ends nothing: an utterance without the phrase is
        // reported as an empty text.
        bool isFinal = false;
        // Why the recognition ended early; absent when it did not.
        std::optional<std::string> error;
    };
    // Called on the recogniser's own thread, never on the caller's.
    using ResultHandler = std::function<void(const Result&)>;

    // One recognition: it takes audio from the moment it is made; its results are held until
    // `begin` gives them somewhere to go. append may be called from any one thread at a time;
    // the other members from the thread that made it.
    class Recognition {
    public:
        virtual ~Recognition() = default;
        virtual void append(const std::int16_t* samples, std::size_t count) = 0;
        // Results from here on, those held so far first.
        virtual void begin(ResultHandler handler) = 0;
        // No more audio comes: a final result follows.
        virtual void endAudio() = 0;
        // Stops recognising; a final result with an error still follows.
        virtual void cancel() = 0;
    };

    virtual ~SpeechRecognizer() = default;

    // Loads the models, once: later calls return the first call's outcome. Empty on success,
    // else a short description of what is missing. Blocks for a second or more, so call it off
    // the main thread; safe from any thread.
    virtual std::string load() = 0;
    // Whether the models are loaded and recognitions can be made.
    virtual bool available() const = 0;
    // Whether it recognises without sending audio anywhere.
    virtual bool onDevice() const = 0;
    // A new recognition; only while available.
    virtual std::shared_ptr<Recognition> recognize(Mode mode) = 0;
};

} // namespace pelu::platform
