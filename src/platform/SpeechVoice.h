#pragma once

#include <string>

namespace pelu::platform {

// One installed speech voice, as the voice picker and the automatic choice see it.
struct SpeechVoice {
    // How good a voice sounds; the order of the cases is their rank, best last.
    enum class Quality {
        standard, // the plain voices every system has
        enhanced,
        premium,
    };

    std::string identifier; // stable key, stored as the user's choice
    std::string name;       // shown in the voice picker
    std::string language;   // BCP-47 style, such as "en-US"
    Quality quality = Quality::standard;

    bool operator==(const SpeechVoice&) const = default;
};

} // namespace pelu::platform
