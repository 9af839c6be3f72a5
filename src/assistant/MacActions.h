#pragma once

#include "bridge/SessionBoard.h"

#include <filesystem>
#include <optional>
#include <string>
#include <utility>

namespace pelu::assistant::MacActions {

// The user's projects folder: the stored choice when there is one, else the first of
// ~/Developer, ~/Projects, ~/Code, ~/src, ~/Documents/GitHub and ~/Documents that exists, else
// the home folder itself.
std::filesystem::path projectsFolder(const std::optional<std::string>& stored);

// Brings the session's terminal to the front: a text for the user, and whether it failed.
// Focusing a terminal window is not wired up on this desktop yet, so only a session whose
// terminal is unknown gets its own answer; every other one says plainly that it can't.
std::pair<std::string, bool> showSession(const bridge::AgentSession& session);

} // namespace pelu::assistant::MacActions
