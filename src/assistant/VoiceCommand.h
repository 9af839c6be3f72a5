#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pelu::assistant {

// The three commands the listener recognises; everything else goes to the brain.
enum class VoiceCommand { allow, deny, status };

// The three operations below keep no state and may run on any thread. Texts are UTF-8.

// A transcript in canonical form: lower case, the typographic apostrophe made plain, every
// character that is neither a letter (nor a combining mark) nor an apostrophe turned into a
// space, the words joined by single spaces, and the recogniser's spellings of "Claude" made
// "claude". Empty when the text holds no letter and no apostrophe.
std::string normalizeVoiceText(std::string_view text);

// The command the text says, or nothing. A text of more than five words says none: a
// sentence that merely contains "yes" is a question for the brain.
std::optional<VoiceCommand> parseVoiceCommand(std::string_view text);

// The normalised words after the last wake phrase ("Hey Pelu" or a way the recogniser writes
// it) in the text, joined by single spaces; empty when nothing follows the phrase, and nothing
// when the text holds no wake phrase.
std::optional<std::string> afterWakeWord(std::string_view text);

} // namespace pelu::assistant
