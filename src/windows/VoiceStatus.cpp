#include "windows/VoiceStatus.h"

#include "assistant/Listener.h"

namespace pelu::windows {

VoiceStatus VoiceStatus::probe() {
    return {assistant::Listener::lastAuthorized(), assistant::Listener::dictationEnabled()};
}

} // namespace pelu::windows
