// A small stand-in for the voice words, so that the listener can be built and tested before the
// full word tables arrive; it is deleted when they do. It knows only the plain forms: "hey pelu"
// and a few words per command.
#include "assistant/VoiceCommand.h"

#include <array>
#include <cctype>
#include <sstream>
#include <vector>

namespace pelu::assistant {

namespace {

std::vector<std::string> words(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> out;
    for (std::string word; in >> word;)
        out.push_back(word);
    return out;
}

} // namespace

std::string normalizeVoiceText(std::string_view text) {
    std::string spaced;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        spaced += std::isalpha(byte) || c == '\'' ? char(std::tolower(byte)) : ' ';
    }
    std::string out;
    for (const std::string& word : words(spaced))
        out += (out.empty() ? "" : " ") + word;
    return out;
}

std::optional<VoiceCommand> parseVoiceCommand(std::string_view text) {
    const std::string padded = " " + normalizeVoiceText(text) + " ";
    if (words(padded).size() > 5)
        return std::nullopt;
    const std::array<std::pair<VoiceCommand, std::vector<std::string>>, 3> table{{
        {VoiceCommand::deny, {"deny", "no", "stop"}},
        {VoiceCommand::status, {"status", "what's up"}},
        {VoiceCommand::allow, {"allow", "yes", "okay"}},
    }};
    for (const auto& [command, phrases] : table)
        for (const std::string& phrase : phrases)
            if (padded.find(" " + phrase + " ") != std::string::npos)
                return command;
    return std::nullopt;
}

std::optional<std::string> afterWakeWord(std::string_view text) {
    const std::vector<std::string> all = words(normalizeVoiceText(text));
    std::optional<std::size_t> end;
    for (std::size_t i = 0; i + 1 < all.size(); ++i)
        if (all[i] == "hey" && all[i + 1] == "pelu")
            end = i + 1;
    if (!end)
        return std::nullopt;
    std::string out;
    for (std::size_t i = *end + 1; i < all.size(); ++i)
        out += (out.empty() ? "" : " ") + all[i];
    return out;
}

} // namespace pelu::assistant
