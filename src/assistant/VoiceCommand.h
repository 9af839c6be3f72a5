#pragma once

namespace pelu::assistant {

// The three commands the listener recognises; everything else goes to the brain.
enum class VoiceCommand { allow, deny, status };

} // namespace pelu::assistant
