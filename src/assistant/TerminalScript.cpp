#include "TerminalScript.h"

#include <QString>

namespace pelu::assistant::TerminalScript {

Command newWindow(const std::filesystem::path& folder, const std::optional<std::string>& prompt,
                  const std::string& terminal) {
    Command command{terminal, {"-e", "claude"}, folder};
    // A prompt beginning with "-" would read as one of claude's options: it is left out.
    const std::string trimmed =
        prompt ? QString::fromStdString(*prompt).trimmed().toStdString() : std::string();
    if (!trimmed.empty() && trimmed.front() != '-') {
        command.arguments.insert(command.arguments.end(), {"--", trimmed});
    }
    return command;
}

} // namespace pelu::assistant::TerminalScript
