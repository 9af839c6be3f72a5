#pragma once

#include "assistant/VoiceCommand.h"

#include <functional>
#include <optional>
#include <string>

namespace pelu::assistant {

// The speech listener the application wires to the model: callbacks for what it hears and the
// state the shell reads. Speech recognition is not part of this version yet: recognition never
// starts, so nothing is ever heard, and stopping reports that the listener is not listening.
// Main thread only.
class Listener {
public:
    std::function<void(bool)> onListening = [](bool) {};
    std::function<void(const std::string&)> onTranscript = [](const std::string&) {};
    std::function<void(VoiceCommand, bool wakeWord)> onCommand = [](VoiceCommand, bool) {};
    std::function<void(const std::string&)> onUnclear = [](const std::string&) {};
    std::function<void(const std::string&)> onProblem = [](const std::string&) {};
    std::function<bool()> isPeluSpeaking = [] { return false; };

    bool wakeWordOn = false;
    bool pushing = false;
    std::string transcript;

    // Whether speech may be heard; Linux asks for no permission, so it is granted.
    void speechAuthorization(const std::function<void(bool)>& done);
    // (Re)starts listening; with `awake` false it waits for the wake phrase.
    void startRecognition(bool awake);
    // Ends any listening and reports it.
    void stop();
    void beginPushToTalk();
    void endPushToTalk(const std::string& fallback);

    // The system's dictation preference; Linux has none.
    static std::optional<bool> dictationEnabled() { return std::nullopt; }
};

} // namespace pelu::assistant
