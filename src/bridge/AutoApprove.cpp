#include "AutoApprove.h"

#include "Text.h"

#include <array>
#include <cstdlib>
#include <memory>
#include <stdlib.h>
#include <vector>

namespace pelu::bridge::AutoApprove {

namespace {

constexpr std::array<std::string_view, 6> sensitiveFolders = {
    ".git", ".ssh", ".aws", ".gnupg", ".docker", ".kube",
};
constexpr std::array<std::string_view, 8> sensitiveNames = {
    ".env", ".netrc", ".npmrc", ".pypirc", "id_rsa", "id_ed25519", "credentials", "secrets",
};
constexpr std::array<std::string_view, 4> sensitiveExtensions = {"pem", "key", "p12", "keychain"};

// Flags that make a command write, run or load something. A prefix test: "-cl" is refused too.
constexpr std::array<std::string_view, 6> refusedFlags = {
    "--output", "--ext-diff", "--exec", "--upload-pack", "--config", "-c",
};

std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> pieces;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(separator, start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        if (end > start) {
            pieces.push_back(text.substr(start, end - start));
        }
        start = end + 1;
    }
    return pieces;
}

template <size_t N>
bool contains(const std::array<std::string_view, N>& table, std::string_view text) {
    for (std::string_view entry : table) {
        if (entry == text) {
            return true;
        }
    }
    return false;
}

// realpath(3); nullopt when it fails. A path with a NUL byte would be judged by its first part
// only, so it never resolves.
std::optional<std::string> resolve(const std::string& path) {
    if (path.find('\0') != std::string::npos) {
        return std::nullopt;
    }
    std::unique_ptr<char, decltype(&std::free)> resolved(realpath(path.c_str(), nullptr),
                                                         &std::free);
    if (!resolved) {
        return std::nullopt;
    }
    return std::string(resolved.get());
}

// Where `path` resolves below `folder`, relative to the resolved folder ("" for the folder
// itself); nullopt when it does not resolve or lies outside.
std::optional<std::string> resolveInside(const std::string& path, const std::string& folder) {
    if (folder.empty()) {
        return std::nullopt;
    }
    std::optional<std::string> root = resolve(folder);
    if (!root) {
        return std::nullopt;
    }
    std::string joined;
    if (!path.empty() && path.front() == '/') {
        joined = path;
    } else {
        joined = folder;
        if (joined.back() != '/') {
            joined += '/';
        }
        joined += path;
    }
    std::optional<std::string> target = resolve(joined);
    if (!target) {
        return std::nullopt;
    }
    if (*target == *root) {
        return std::string();
    }
    if (target->size() > root->size() && target->compare(0, root->size(), *root) == 0 &&
        (*target)[root->size()] == '/') {
        return target->substr(root->size() + 1);
    }
    return std::nullopt;
}

// A path that may be read: inside the project, and naming no secret either as written or
// where its links lead (judged below the project folder, whose own name does not count).
bool isReadable(const std::string& path, const std::string& folder) {
    if (isSensitive(path)) {
        return false;
    }
    std::optional<std::string> target = resolveInside(path, folder);
    return target && !isSensitive(*target);
}

} // namespace

const std::map<std::string, Args, std::less<>>& safeCommands() {
    static const std::map<std::string, Args, std::less<>> table = {
        {"ls", Args::paths}, {"cat", Args::paths}, {"head", Args::paths},  {"tail", Args::paths},
        {"wc", Args::paths}, {"pwd", Args::none},  {"whoami", Args::none}, {"date", Args::none},
    };
    return table;
}

std::string_view shellMetacharacters() {
    static constexpr char characters[] = ";&|<>`$(){}[]*?~!#'\"\\\n\r\t";
    static_assert(sizeof(characters) - 1 == 24);
    return std::string_view(characters, sizeof(characters) - 1);
}

std::optional<std::string> check(const ToolCall& tool, const std::string& projectFolder) {
    if (tool.name == "Read" || tool.name == "Grep" || tool.name == "Glob" || tool.name == "LS") {
        return checkPathTool(tool, projectFolder);
    }
    // A shell call is judged by its command alone. Without one the summary falls back to other
    // input (a description, a path ...), which says nothing about what would run.
    if (tool.name == "Bash" && tool.command) {
        return checkBash(*tool.command, projectFolder);
    }
    return std::nullopt;
}

std::optional<std::string> checkPathTool(const ToolCall& tool, const std::string& folder) {
    if (tool.path) {
        if (!isReadable(*tool.path, folder)) {
            return std::nullopt;
        }
        return tool.name + " " + lastPathComponent(*tool.path);
    }
    if (tool.name == "Read") {
        return std::nullopt;
    }
    return tool.name + " in project";
}

std::optional<std::string> checkBash(const std::string& command, const std::string& folder) {
    if (command.find_first_of(shellMetacharacters()) != std::string::npos) {
        return std::nullopt;
    }
    std::vector<std::string_view> pieces = split(command, ' ');
    if (pieces.empty()) {
        return std::nullopt;
    }
    const auto& commands = safeCommands();
    auto found = commands.find(pieces.front());
    if (found == commands.end()) {
        return std::nullopt;
    }
    if (found->second == Args::none) {
        return pieces.size() == 1 ? std::optional<std::string>(command) : std::nullopt;
    }
    bool optionsEnded = false;
    for (size_t i = 1; i < pieces.size(); ++i) {
        std::string_view piece = pieces[i];
        if (!optionsEnded && piece.front() == '-') {
            if (piece == "--") {
                // Everything after "--" is a file, whatever it begins with.
                optionsEnded = true;
                continue;
            }
            for (std::string_view refused : refusedFlags) {
                if (piece.starts_with(refused)) {
                    return std::nullopt;
                }
            }
            // A value joined with "=" can name a file ("--files0-from=...") that no rule checks.
            if (piece.find('=') != std::string_view::npos) {
                return std::nullopt;
            }
            continue;
        }
        if (!isReadable(std::string(piece), folder)) {
            return std::nullopt;
        }
    }
    return command;
}

bool isInside(const std::string& path, const std::string& folder) {
    return resolveInside(path, folder).has_value();
}

bool isSensitive(const std::string& path) {
    std::vector<std::string_view> components = split(path, '/');
    for (std::string_view component : components) {
        if (contains(sensitiveFolders, asciiLowercased(component))) {
            return true;
        }
    }
    std::string last = components.empty() ? std::string() : asciiLowercased(components.back());
    for (std::string_view name : sensitiveNames) {
        if (last == name ||
            (last.starts_with(name) && last.size() > name.size() && last[name.size()] == '.')) {
            return true;
        }
    }
    size_t dot = last.rfind('.');
    if (dot != std::string::npos && contains(sensitiveExtensions, last.substr(dot + 1))) {
        return true;
    }
    return last.find("token") != std::string::npos;
}

std::optional<std::string> alwaysLabel(const std::optional<JSONBlob>& suggestions) {
    if (!suggestions) {
        return std::nullopt;
    }
    std::optional<Json> decoded = decodeJson(suggestions->data);
    if (!decoded || !decoded->is_array() || decoded->empty()) {
        return std::nullopt;
    }
    for (const Json& suggestion : *decoded) {
        if (!suggestion.is_object()) {
            return std::nullopt;
        }
    }
    const std::string prefix = "Yes, and don't ask again for ";
    for (const Json& suggestion : *decoded) {
        const std::string* type = stringMember(suggestion, "type");
        if (!type) {
            continue;
        }
        if (*type == "addRules") {
            const std::string* behavior = stringMember(suggestion, "behavior");
            const Json* rules = member(suggestion, "rules");
            if (!behavior || *behavior != "allow" || !rules || !rules->is_array() ||
                rules->empty()) {
                continue;
            }
            bool allObjects = true;
            for (const Json& rule : *rules) {
                allObjects = allObjects && rule.is_object();
            }
            if (!allObjects) {
                continue;
            }
            const Json& rule = rules->front();
            const std::string* content = stringMember(rule, "ruleContent");
            if (content && !content->empty()) {
                return prefix + *content;
            }
            if (const std::string* toolName = stringMember(rule, "toolName")) {
                return prefix + *toolName;
            }
        } else if (*type == "setMode") {
            const std::string* mode = stringMember(suggestion, "mode");
            if (mode && *mode == "acceptEdits") {
                return "Yes, and allow all edits this session";
            }
        } else if (*type == "addDirectories") {
            return "Yes, and always allow this folder";
        }
    }
    return "Yes, and don't ask again";
}

} // namespace pelu::bridge::AutoApprove
