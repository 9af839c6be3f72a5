#pragma once

#include "bridge/JSONBlob.h"
#include "bridge/ToolCall.h"

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

// The fixed rules that let a read-only tool call inside the project through without asking,
// and the label of the permission card's always-allow choice. Pure functions; the file system
// is only read, to resolve paths, to tell what they name and to look below a folder that a
// search would read.
//
// The rules err toward holding: a held request costs the user one click, an unseen read of a
// secret is the worst thing that could happen. The working folder must be a real project
// (ProjectFiles::projectOf); no path may hold ".." or start with "~", and "-" is standard input;
// every component of every path is judged by SecretNames, hidden files included; a file read
// must be a plain file of the project (one link, on its mount), a folder listed or searched
// must be on the project's mount, and a search of a folder is allowed only when nothing secret
// lies below.
namespace pelu::bridge::AutoApprove {

// What a safe shell command accepts after its command word.
enum class Args {
    paths, // allowed flags and non-sensitive paths inside the project
    none,  // nothing at all
};

// Command word to argument rule; the first word of a command must match a key exactly.
const std::map<std::string, Args, std::less<>>& safeCommands();

// Characters that refuse a shell command wherever they appear in it.
std::string_view shellMetacharacters();

// The most entries a search's folder may hold (all levels together); a bigger one is held.
inline constexpr std::size_t searchEntryCap = 10000;

// The reason text ("Read main.c", "ls -la src", ...) when the call may be allowed without
// asking, else nullopt. `input` is the request's tool input (it must be an object);
// `projectFolder` is the session's working folder.
std::optional<std::string> check(const ToolCall& tool, const std::optional<JSONBlob>& input,
                                 const std::string& projectFolder);

// The always-allow choice's label for the agent's permission suggestions; nullopt when they
// are missing, unreadable or empty.
std::optional<std::string> alwaysLabel(const std::optional<JSONBlob>& suggestions);

// Whether `path` (absolute, or relative to `folder`) resolves to `folder` or below it.
// Both must exist; symbolic links, "." and ".." are resolved.
bool isInside(const std::string& path, const std::string& folder);

// Whether any component of the text of `path` may hold a secret (SecretNames): key, token,
// credential and history files, environment files, hidden files but a few harmless ones, and
// copies of any of them.
bool isSensitive(const std::string& path);

// One of the agent's read-only file tools (`tool.readTool`) with its input object.
std::optional<std::string> checkPathTool(const ToolCall& tool, const Json& input,
                                         const std::string& folder);
std::optional<std::string> checkBash(const std::string& command, const std::string& folder);

} // namespace pelu::bridge::AutoApprove
