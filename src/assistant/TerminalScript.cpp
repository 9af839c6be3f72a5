#include "TerminalScript.h"

namespace pelu::assistant::TerminalScript {

Command newWindow(const std::filesystem::path& folder, const std::optional<std::string>&,
                  const std::string& terminal) {
    return {terminal, {"-e", "claude"}, folder};
}

} // namespace pelu::assistant::TerminalScript
