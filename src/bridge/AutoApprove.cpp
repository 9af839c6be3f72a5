#include "bridge/AutoApprove.h"

#include "bridge/ProjectFiles.h"
#include "bridge/SecretNames.h"
#include "bridge/Text.h"

#include <algorithm>
#include <array>
#include <climits>
#include <filesystem>
#include <span>
#include <system_error>
#include <vector>

namespace pelu::bridge::AutoApprove {

namespace {

namespace fs = std::filesystem;
using ProjectFiles::Project;

// Flags that make a command write, run or load something. A prefix test: "-cl" is refused too.
constexpr std::array<std::string_view, 6> refusedFlags = {
    "--output", "--ext-diff", "--exec", "--upload-pack", "--config", "-c",
};

// Long options that make a command read a list of file names from a file. GNU tools take any
// unambiguous abbreviation ("--files", "--f"), so a word that begins one of these is refused.
constexpr std::array<std::string_view, 1> listOptions = {"--files0-from"};

// The input keys the read tools take paths from: one path, or (Copilot's "paths") one or a
// list.
constexpr std::array<std::string_view, 4> pathKeys = {"file_path", "notebook_path", "path",
                                                      "paths"};

// The most paths one call may name to be judged here.
constexpr std::size_t pathCap = 64;

// The input key a shell call's command is read from.
constexpr std::array<std::string_view, 1> shellKeys = {"command"};

// Parts of key names that say a value names a place ("filePath", "paths", "workdir", "cwd").
constexpr std::array<std::string_view, 5> placeWords = {"path", "file", "dir", "cwd", "folder"};

// What a search leaves out unless a glob asks for it: the version-control folders' names.
constexpr std::array<std::string_view, 6> versionControlNames = {"git", "hg", "svn",
                                                                 "bzr", "jj", "sl"};

// How a path is used by the call that names it.
enum class Use {
    read,   // its content is read: a plain file
    view,   // a plain file read, or a folder listed
    search, // a plain file read, or every file below a folder read
    list,   // a folder listed
};

// A path written so that the agent may read another file than the one resolved here: a ".."
// component (taken literally after a link by some agents, physically by the system), a
// leading "~" (the home folder to some agents), "-" (standard input to the shell's tools), a
// NUL byte (the end of the path to the system), a path longer than the system takes, or nothing
// at all.
bool isAmbiguous(std::string_view path) {
    if (path.empty() || path.front() == '~' || path == "-" || path.size() > PATH_MAX ||
        path.find('\0') != std::string_view::npos) {
        return true;
    }
    for (std::string_view component : splitNonEmpty(path, '/')) {
        if (component == "..") {
            return true;
        }
    }
    return false;
}

// Where `path` resolves below `folder`, relative to the resolved folder ("" for the folder
// itself); nullopt when it does not resolve or lies outside.
std::optional<std::string> resolveInside(const std::string& path, const std::string& folder) {
    if (folder.empty()) {
        return std::nullopt;
    }
    std::optional<std::string> root = ProjectFiles::resolve(folder);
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
    std::optional<std::string> target = ProjectFiles::resolve(joined);
    if (!target || !ProjectFiles::within(*target, *root)) {
        return std::nullopt;
    }
    return *target == *root ? std::string() : target->substr(root->size() + (*root == "/" ? 0 : 1));
}

// Whether `path` may be used so without asking: plainly written, inside the project, naming no
// secret either as written or where its links lead, and naming what that use may touch. Only
// what lies below the project counts of where it leads; the project's own folders were judged
// with it.
bool isUsable(const std::string& path, const Project& project, Use use) {
    const std::string rootName = fs::path(project.root).filename().string();
    if (isAmbiguous(path) ||
        SecretNames::holdsSecret(path, path.starts_with('/') ? "" : rootName)) {
        return false;
    }
    std::optional<std::string> relative = resolveInside(path, project.root);
    if (!relative || SecretNames::holdsSecret(*relative, rootName)) {
        return false;
    }
    const std::string target = relative->empty() ? project.root : project.root + "/" + *relative;
    switch (use) {
    case Use::read:
        return ProjectFiles::isPlainFile(project, target);
    case Use::list:
        return ProjectFiles::isProjectFolder(project, target);
    case Use::view:
        return ProjectFiles::isPlainFile(project, target) ||
               ProjectFiles::isProjectFolder(project, target);
    case Use::search:
        return true; // judged with what lies below it
    }
    return false;
}

// A text that names files by a pattern (a Glob pattern, a Grep glob): no way out of the
// folder, nothing secret or hidden named.
bool isPlainPattern(const std::string& pattern) {
    return !pattern.starts_with('/') && !isAmbiguous(pattern) && !SecretNames::holdsSecret(pattern);
}

// Whether a search's glob may name a version-control folder, which the search then reads.
bool mayNameVersionControl(const std::string& glob) {
    const std::string lowered = asciiLowercased(glob);
    for (std::string_view name : versionControlNames) {
        if (lowered.find(name) != std::string::npos) {
            return true;
        }
    }
    return false;
}

// Whether the input names a place under a key that no rule reads ("filePath", "workdir", ...):
// such a call is held, since it may read there. Numbers and switches name no place.
bool namesOtherPlaces(const Json& input, std::span<const std::string_view> judged) {
    for (const auto& [key, value] : input.items()) {
        if (std::find(judged.begin(), judged.end(), key) != judged.end() || value.is_boolean() ||
            value.is_number() || value.is_null()) {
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

// The paths the input names under the path keys; nullopt when one of them is not text (or a
// list of texts, for "paths"), or there are too many to judge.
std::optional<std::vector<std::string>> pathsOf(const Json& input) {
    std::vector<std::string> paths;
    for (std::string_view key : pathKeys) {
        const Json* value = member(input, key);
        if (!value) {
            continue;
        }
        if (value->is_string()) {
            paths.push_back(value->get<std::string>());
        } else if (key == "paths" && value->is_array() && value->size() <= pathCap) {
            for (const Json& item : *value) {
                if (!item.is_string()) {
                    return std::nullopt;
                }
                paths.push_back(item.get<std::string>());
            }
        } else {
            return std::nullopt;
        }
    }
    if (paths.size() > pathCap) {
        return std::nullopt;
    }
    return paths;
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
    if (tool.readTool != ReadTool::none) {
        return checkPathTool(tool, *decoded, projectFolder);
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

std::optional<std::string> checkPathTool(const ToolCall& tool, const Json& input,
                                         const std::string& folder) {
    if (tool.readTool == ReadTool::none || !input.is_object() ||
        namesOtherPlaces(input, pathKeys)) {
        return std::nullopt;
    }
    std::optional<Project> project = ProjectFiles::projectOf(folder);
    std::optional<std::vector<std::string>> paths = pathsOf(input);
    if (!project || !paths) {
        return std::nullopt;
    }
    const bool searches = tool.readTool == ReadTool::search || tool.readTool == ReadTool::searchAll;
    const Use use = [&] {
        switch (tool.readTool) {
        case ReadTool::read:
            return Use::read;
        case ReadTool::view:
            return Use::view;
        case ReadTool::glob:
        case ReadTool::list:
            return Use::list;
        default:
            return Use::search;
        }
    }();
    for (const std::string& path : *paths) {
        if (!isUsable(path, *project, use)) {
            return std::nullopt;
        }
    }
    const char* patternKey = tool.readTool == ReadTool::glob ? "pattern"
                             : searches                      ? "glob"
                                                             : nullptr;
    const Json* pattern = patternKey ? member(input, patternKey) : nullptr;
    if (pattern && (!pattern->is_string() || !isPlainPattern(pattern->get<std::string>()))) {
        return std::nullopt;
    }
    if (searches) {
        // A search prints what it finds in every file below its folders. Claude Code's leaves
        // the version-control folders out, unless its glob leads it in.
        const bool skipVersionControl =
            tool.readTool == ReadTool::search &&
            !(pattern && mayNameVersionControl(pattern->get<std::string>()));
        std::vector<std::string> searched;
        for (const std::string& path : *paths) {
            searched.push_back(path.front() == '/' ? path : project->root + "/" + path);
        }
        if (paths->empty()) {
            searched.push_back(project->root);
        }
        for (const std::string& place : searched) {
            std::optional<std::string> resolved = ProjectFiles::resolve(place);
            if (!resolved || !(ProjectFiles::isPlainFile(*project, *resolved) ||
                               ProjectFiles::isCleanBelow(*project, *resolved, skipVersionControl,
                                                          searchEntryCap))) {
                return std::nullopt;
            }
        }
    }
    if (!paths->empty()) {
        return tool.name + " " + lastPathComponent(paths->front());
    }
    if (use == Use::read || use == Use::view) {
        return std::nullopt;
    }
    return tool.name + " in project";
}

std::optional<std::string> checkBash(const std::string& command, const std::string& folder) {
    if (command.find_first_of(shellMetacharacters()) != std::string::npos) {
        return std::nullopt;
    }
    std::vector<std::string_view> pieces = splitNonEmpty(command, ' ');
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
    std::optional<Project> project = ProjectFiles::projectOf(folder);
    if (!project) {
        return std::nullopt;
    }
    // ls lists what it is given; the others read it.
    const Use use = pieces.front() == "ls" ? Use::view : Use::read;
    bool optionsEnded = false;
    for (size_t i = 1; i < pieces.size(); ++i) {
        std::string_view piece = pieces[i];
        // A lone "-" reads what the agent's shell has on its input, after "--" too.
        if (piece == "-") {
            return std::nullopt;
        }
        if (!optionsEnded && piece.front() == '-') {
            if (piece == "--") {
                // Everything after "--" is a file, whatever it begins with.
                optionsEnded = true;
                continue;
            }
            if (isListOption(piece)) {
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
        if (!isUsable(std::string(piece), *project, use)) {
            return std::nullopt;
        }
    }
    return command;
}

bool isInside(const std::string& path, const std::string& folder) {
    return resolveInside(path, folder).has_value();
}

bool isSensitive(const std::string& path) {
    return SecretNames::holdsSecret(path);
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
