#include "AutoApprove.h"

#include "SupportFolder.h"
#include "Text.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <span>
#include <stdlib.h>
#include <system_error>
#include <vector>

namespace pelu::bridge::AutoApprove {

namespace {

namespace fs = std::filesystem;

// How a sensitive name is found in one lower-cased path component.
enum class Match { equal, prefix, suffix, contains };

struct SensitiveName {
    std::string_view text;
    Match match;
};

// Every component of every judged path, and of the working folder, is compared with this
// table.
constexpr SensitiveName sensitiveNames[] = {
    // Folders of keys, credentials and logins, and our own (the hook token).
    {".git", Match::equal},
    {".ssh", Match::equal},
    {".aws", Match::equal},
    {".azure", Match::equal},
    {".gnupg", Match::equal},
    {".docker", Match::equal},
    {".kube", Match::equal},
    {".terraform.d", Match::equal},
    {".password-store", Match::equal},
    {"keyrings", Match::equal},
    {".pelu", Match::equal},
    // Environment files: .env, .env.local, .envrc, .env_backup, .env~, env.production, prod.env.
    {".env", Match::prefix},
    {"env.", Match::prefix},
    {".env", Match::suffix},
    // Private keys and key stores.
    {"id_rsa", Match::prefix},
    {"id_dsa", Match::prefix},
    {"id_ecdsa", Match::prefix},
    {"id_ed25519", Match::prefix},
    {"privkey", Match::contains},
    {"private_key", Match::contains},
    {"private-key", Match::contains},
    {".pem", Match::suffix},
    {".key", Match::suffix},
    {".p12", Match::suffix},
    {".pfx", Match::suffix},
    {".jks", Match::suffix},
    {".keystore", Match::suffix},
    {".keychain", Match::suffix},
    {".ppk", Match::suffix},
    {".asc", Match::suffix},
    {".gpg", Match::suffix},
    {".kdbx", Match::suffix},
    // Tokens, passwords and credentials.
    {"token", Match::contains},
    {"secret", Match::contains},
    {"credential", Match::contains},
    {"password", Match::contains},
    {"passwd", Match::contains},
    {"service-account", Match::contains},
    {"service_account", Match::contains},
    {"serviceaccount", Match::contains},
    {"kubeconfig", Match::contains},
    {"tfstate", Match::contains},
    {".tfvars", Match::suffix},
    {".netrc", Match::equal},
    {"_netrc", Match::equal},
    {".npmrc", Match::equal},
    {".pypirc", Match::equal},
    {".pgpass", Match::equal},
    {".dockercfg", Match::equal},
    {".boto", Match::equal},
    {".s3cfg", Match::equal},
    // Shell and tool histories.
    {"_history", Match::contains},
    {".zhistory", Match::equal},
    {".histfile", Match::equal},
    {".lesshst", Match::equal},
    {".viminfo", Match::equal},
};

// Words that contain a sensitive name without meaning one ("tokenizer"); they are blanked out
// of a component before it is judged.
constexpr std::string_view harmlessWords[] = {"tokeniz"};

// Flags that make a command write, run or load something. A prefix test: "-cl" is refused too.
constexpr std::array<std::string_view, 6> refusedFlags = {
    "--output", "--ext-diff", "--exec", "--upload-pack", "--config", "-c",
};

// Long options that make a command read a list of file names from a file. GNU tools take any
// unambiguous abbreviation ("--files", "--f"), so a word that begins one of these is refused.
constexpr std::array<std::string_view, 1> listOptions = {"--files0-from"};

// The input keys the path tools read paths from.
constexpr std::array<std::string_view, 3> pathKeys = {"file_path", "notebook_path", "path"};

// The input key a shell call's command is read from.
constexpr std::array<std::string_view, 1> shellKeys = {"command"};

// Parts of key names that say a value names a place ("filePath", "paths", "workdir", "cwd").
constexpr std::array<std::string_view, 5> placeWords = {"path", "file", "dir", "cwd", "folder"};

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

bool isSensitiveComponent(std::string_view component) {
    std::string name = asciiLowercased(component);
    for (std::string_view word : harmlessWords) {
        for (size_t at = name.find(word); at != std::string::npos; at = name.find(word, at)) {
            name.replace(at, word.size(), "/");
        }
    }
    for (const SensitiveName& entry : sensitiveNames) {
        const bool found = [&] {
            switch (entry.match) {
            case Match::equal:
                return name == entry.text;
            case Match::prefix:
                return name.starts_with(entry.text);
            case Match::suffix:
                return name.ends_with(entry.text);
            case Match::contains:
                return name.find(entry.text) != std::string::npos;
            }
            return true;
        }();
        if (found) {
            return true;
        }
    }
    return false;
}

// A path written so that the agent may read another file than the one resolved here: a ".."
// component (taken literally after a link by some agents, physically by the system), a
// leading "~" (the home folder to some agents), a NUL byte (the end of the path to the
// system), or nothing at all.
bool isAmbiguous(std::string_view path) {
    if (path.empty() || path.front() == '~' || path.find('\0') != std::string_view::npos) {
        return true;
    }
    for (std::string_view component : split(path, '/')) {
        if (component == "..") {
            return true;
        }
    }
    return false;
}

// realpath(3); nullopt when it fails.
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

// Whether `path` is `folder` or lies below it; both resolved.
bool within(const std::string& path, const std::string& folder) {
    return path == folder || (path.size() > folder.size() && path.starts_with(folder) &&
                              (folder == "/" || path[folder.size()] == '/'));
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

// A path that may be read: plainly written, inside the project `root` (resolved), and naming
// no secret either as written or where its links lead. Only what lies below the project
// counts of where it leads; the project's own folders were judged with it.
bool isReadable(const std::string& path, const std::string& root) {
    if (isAmbiguous(path) || isSensitive(path)) {
        return false;
    }
    std::optional<std::string> target = resolveInside(path, root);
    return target && !isSensitive(*target);
}

// Whether nothing sensitive lies below `folder` (resolved, inside `root`): every entry's name
// is judged, links are judged by where they lead and never followed. A folder with more than
// searchEntryCap entries, or one that cannot be read to the end, is not clean.
bool isCleanBelow(const std::string& folder, const std::string& root) {
    std::error_code error;
    fs::recursive_directory_iterator entries(folder, fs::directory_options::none, error);
    if (error) {
        return false;
    }
    std::size_t visited = 0;
    for (; entries != fs::recursive_directory_iterator(); entries.increment(error)) {
        if (error || ++visited > searchEntryCap) {
            return false;
        }
        const fs::path& path = entries->path();
        if (isSensitiveComponent(path.filename().string())) {
            return false;
        }
        std::error_code typeError;
        if (entries->is_symlink(typeError) || typeError) {
            std::optional<std::string> target = resolveInside(path.string(), root);
            if (!target || isSensitive(*target)) {
                return false;
            }
        }
    }
    return !error;
}

// A text that names files by a pattern (a Glob pattern, a Grep glob): no way out of the
// folder, nothing sensitive named.
bool isPlainPattern(const std::string& pattern) {
    return !pattern.starts_with('/') && !isAmbiguous(pattern) && !isSensitive(pattern);
}

// Whether the input names a place under a key that no rule reads ("filePath", "paths",
// "workdir", ...): such a call is held, since it may read there.
bool namesOtherPlaces(const Json& input, std::span<const std::string_view> judged) {
    for (const auto& [key, value] : input.items()) {
        if (std::find(judged.begin(), judged.end(), key) != judged.end()) {
            continue;
        }
        const std::string name = asciiLowercased(key);
        for (std::string_view word : placeWords) {
            if (name.find(word) != std::string::npos) {
                return true;
            }
        }
    }
    return false;
}

bool isListOption(std::string_view flag) {
    if (!flag.starts_with("--") || flag.size() <= 2) {
        return false;
    }
    for (std::string_view option : listOptions) {
        if (option.starts_with(flag) || flag.starts_with(option)) {
            return true;
        }
    }
    return false;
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

std::optional<std::string> check(const ToolCall& tool, const std::optional<JSONBlob>& input,
                                 const std::string& projectFolder) {
    // The input as the agent reads it: anything but an object may mean something else to it
    // than to the readers here.
    std::optional<Json> decoded = input ? decodeJson(input->data) : std::nullopt;
    if (!decoded || !decoded->is_object()) {
        return std::nullopt;
    }
    if (tool.name == "Read" || tool.name == "Grep" || tool.name == "Glob" || tool.name == "LS") {
        return checkPathTool(tool.name, *decoded, projectFolder);
    }
    // A shell call is judged by its command alone, and held when it says where to run.
    if (tool.shell) {
        const std::string* command = stringMember(*decoded, "command");
        if (!command || namesOtherPlaces(*decoded, shellKeys)) {
            return std::nullopt;
        }
        return checkBash(*command, projectFolder);
    }
    return std::nullopt;
}

std::optional<std::string> checkPathTool(const std::string& name, const Json& input,
                                         const std::string& folder) {
    std::optional<std::string> root = projectRoot(folder);
    if (!root || !input.is_object() || namesOtherPlaces(input, pathKeys)) {
        return std::nullopt;
    }
    std::vector<std::string> paths;
    for (std::string_view key : pathKeys) {
        if (const Json* value = member(input, key)) {
            if (!value->is_string()) {
                return std::nullopt;
            }
            paths.push_back(value->get<std::string>());
        }
    }
    for (const std::string& path : paths) {
        if (!isReadable(path, *root)) {
            return std::nullopt;
        }
    }
    const char* patternKey = name == "Glob" ? "pattern" : name == "Grep" ? "glob" : nullptr;
    if (const Json* pattern = patternKey ? member(input, patternKey) : nullptr) {
        if (!pattern->is_string() || !isPlainPattern(pattern->get<std::string>())) {
            return std::nullopt;
        }
    }
    if (name == "Grep") {
        // A search prints what it finds in every file below its folders.
        std::vector<std::optional<std::string>> searched;
        for (const std::string& path : paths) {
            searched.push_back(resolve(path.front() == '/' ? path : *root + "/" + path));
        }
        if (paths.empty()) {
            searched.push_back(root);
        }
        for (const std::optional<std::string>& place : searched) {
            std::error_code error;
            if (!place || (!fs::is_regular_file(*place, error) && !isCleanBelow(*place, *root))) {
                return std::nullopt;
            }
        }
    }
    if (!paths.empty()) {
        return name + " " + lastPathComponent(paths.front());
    }
    if (name == "Read") {
        return std::nullopt;
    }
    return name + " in project";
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
    // The command reads the folder it runs in, even without arguments.
    std::optional<std::string> root = projectRoot(folder);
    if (!root) {
        return std::nullopt;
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
            // A lone "-" reads what the agent's shell has on its input.
            if (piece == "-" || isListOption(piece)) {
                return std::nullopt;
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
        if (!isReadable(std::string(piece), *root)) {
            return std::nullopt;
        }
    }
    return command;
}

bool isInside(const std::string& path, const std::string& folder) {
    return resolveInside(path, folder).has_value();
}

bool isSensitive(const std::string& path) {
    for (std::string_view component : split(path, '/')) {
        if (isSensitiveComponent(component)) {
            return true;
        }
    }
    return false;
}

std::optional<std::string> projectRoot(const std::string& folder) {
    if (!folder.starts_with('/') || isAmbiguous(folder) || isSensitive(folder)) {
        return std::nullopt;
    }
    std::optional<std::string> root = resolve(folder);
    std::error_code error;
    if (!root || *root == "/" || isSensitive(*root) || !fs::is_directory(*root, error)) {
        return std::nullopt;
    }
    // Not the home folder, nor one that holds it, nor one of its hidden folders (settings,
    // keys and tokens of every program): as a project, each would open all of them.
    const fs::path homeFolder = SupportFolder::directory().parent_path();
    for (const std::string& home : {homeFolder.string(), resolve(homeFolder).value_or("/")}) {
        if (home.empty() || within(home, *root)) {
            return std::nullopt;
        }
        if (within(*root, home) && (*root)[home == "/" ? 1 : home.size() + 1] == '.') {
            return std::nullopt;
        }
    }
    return root;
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
