#include "assistant/Listener.h"

#include "platform/Log.h"

namespace pelu::assistant {

void Listener::speechAuthorization(const std::function<void(bool)>& done) {
    done(true);
}

void Listener::startRecognition(bool awake) {
    qCInfo(platform::logVoice()) << "recognition not available; awake:" << awake;
}

void Listener::stop() {
    onListening(false);
}

void Listener::beginPushToTalk() {
    qCInfo(platform::logVoice()) << "push to talk not available";
}

void Listener::endPushToTalk(const std::string& fallback) {
    pushing = false;
    if (!wakeWordOn)
        stop();
    (void)fallback;
}

} // namespace pelu::assistant
