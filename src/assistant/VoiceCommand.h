#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pelu::assistant {

// The three commands the listener recognises; everything else goes to the brain.
enum class VoiceCommand { allow, deny, status };

// A transcript in one canonical form: lower case, only letters and apostrophes, words joined by
// single spaces.
std::string normalizeVoiceText(std::string_view text);
// The command a short utterance says; absent when it says none.
std::optional<VoiceCommand> parseVoiceCommand(std::string_view text);
// The normalised words after the wake phrase ("" when nothing follows it); absent when the text
// holds no wake phrase.
std::optional<std::string> afterWakeWord(std::string_view text);

} // namespace pelu::assistant
