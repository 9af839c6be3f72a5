#include "windows/VoiceStatus.h"

#include "assistant/Listener.h"

namespace pelu::windows {

VoiceStatus VoiceStatus::probe() {
    return {true, assistant::Listener::dictationEnabled()};
}

} // namespace pelu::windows
