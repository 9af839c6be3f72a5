#pragma once

#include "platform/SpeechVoice.h"

#include <QLocale>
#include <optional>
#include <string>
#include <vector>

namespace pelu::core {

using platform::SpeechVoice;

// The automatic choice of voice among the installed ones (in the system's order): the best
// English voice, American before other English at equal quality; among voices of standard quality
// only "Samantha" or else the first American voice. None when there is no such voice.
std::optional<SpeechVoice> defaultVoice(const std::vector<SpeechVoice>& installed);

// The voices offered in the voice picker, in display order: English voices and those of the
// user's language (a code such as "de"), without the older system voices; best quality first,
// then by name in plain character order.
std::vector<SpeechVoice> availableVoices(const std::vector<SpeechVoice>& installed,
                                         const std::string& userLanguage);

// The voice to speak in: the chosen one while it is installed, else the automatic choice.
std::optional<SpeechVoice> chooseVoice(const std::optional<std::string>& voiceID,
                                       const std::vector<SpeechVoice>& installed);

// The language code of a locale ("fr" for fr_FR); "en" when the locale names no language.
std::string userLanguageCode(const QLocale& locale = QLocale::system());

} // namespace pelu::core
