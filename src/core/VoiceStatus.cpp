/*
 * Both answers come straight from the listener; nothing is cached here.
 */
#include "core/VoiceStatus.h"

#include "assistant/Listener.h"

namespace pelu::core {

VoiceStatus VoiceStatus::probe() {
    return {assistant::Listener::lastAuthorized(), assistant::Listener::dictationEnabled()};
}

} // namespace pelu::core
