#pragma once

#include "JSONBlob.h"
#include "ToolCall.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

// The fixed rules that let a read-only tool call inside the project through without asking,
// and the label of the permission card's always-allow choice. Pure functions; the file system
// is only read, to resolve paths.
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

// The reason text ("Read main.c", "ls -la src", ...) when the call may be allowed without
// asking, else nullopt. `projectFolder` is the session's working folder.
std::optional<std::string> check(const ToolCall& tool, const std::string& projectFolder);

// The always-allow choice's label for the agent's permission suggestions; nullopt when they
// are missing, unreadable or empty.
std::optional<std::string> alwaysLabel(const std::optional<JSONBlob>& suggestions);

// Whether `path` (absolute, or relative to `folder`) resolves to `folder` or below it.
// Both must exist; symbolic links, "." and ".." are resolved.
bool isInside(const std::string& path, const std::string& folder);

// Whether the text of `path` names a secret (key files, credentials, .git, .ssh, ...).
bool isSensitive(const std::string& path);

std::optional<std::string> checkPathTool(const ToolCall& tool, const std::string& folder);
std::optional<std::string> checkBash(const std::string& command, const std::string& folder);

} // namespace pelu::bridge::AutoApprove
