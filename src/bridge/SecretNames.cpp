#include "bridge/SecretNames.h"

#include "bridge/Text.h"

#include <array>
#include <cctype>
#include <string>
#include <vector>

namespace pelu::bridge::SecretNames {

namespace {

// How a name in a table is found in one lower-cased path component.
enum class Match { equal, prefix, suffix, contains };

struct Name {
    std::string_view text;
    Match match;
};

bool matches(const Name& entry, std::string_view name) {
    switch (entry.match) {
    case Match::equal:
        return name == entry.text;
    case Match::prefix:
        return name.starts_with(entry.text);
    case Match::suffix:
        return name.ends_with(entry.text);
    case Match::contains:
        return name.find(entry.text) != std::string_view::npos;
    }
    return true;
}

// Names that hold secrets without being hidden, and hidden ones worth naming where a rule reads
// the list (the hidden rule holds them all anyway).
constexpr Name secretNames[] = {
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
    // Environment files: .env, .env.local, .envrc, .env_backup, env.production, prod.env.
    {".env", Match::prefix},
    {"env.", Match::prefix},
    {".env", Match::suffix},
    // Private keys, key stores and the names SSH and deploy tools give them.
    {"id_", Match::prefix},
    {"identity", Match::equal},
    {"identity.pub", Match::equal},
    {"_key", Match::suffix},
    {"_key.pub", Match::suffix},
    {"_rsa", Match::suffix},
    {"_dsa", Match::suffix},
    {"_ecdsa", Match::suffix},
    {"_ed25519", Match::suffix},
    {"privkey", Match::contains},
    {"private_key", Match::contains},
    {"private-key", Match::contains},
    {"key.json", Match::equal},
    {"-key.json", Match::suffix},
    {"_key.json", Match::suffix},
    {".pem", Match::suffix},
    {".key", Match::suffix},
    {".p8", Match::suffix},
    {".p12", Match::suffix},
    {".pfx", Match::suffix},
    {".jks", Match::suffix},
    {".keystore", Match::suffix},
    {".keychain", Match::suffix},
    {".ppk", Match::suffix},
    {".asc", Match::suffix},
    {".gpg", Match::suffix},
    {".kdbx", Match::suffix},
    {".ovpn", Match::suffix},
    {"krb5cc", Match::prefix},
    // Tokens, passwords and credentials.
    {"token", Match::contains},
    {"secret", Match::contains},
    {"credential", Match::contains},
    {"password", Match::contains},
    {"passwd", Match::contains},
    {"htpasswd", Match::suffix},
    {"shadow", Match::equal},
    {"gshadow", Match::equal},
    {"auth.json", Match::equal},
    {"service-account", Match::contains},
    {"service_account", Match::contains},
    {"serviceaccount", Match::contains},
    {"kubeconfig", Match::contains},
    {"tfstate", Match::contains},
    {".tfvars", Match::contains},
    {"wp-config.php", Match::equal},
    {"local.settings.json", Match::equal},
    {".netrc", Match::equal},
    {"_netrc", Match::equal},
    {".npmrc", Match::equal},
    {".pypirc", Match::equal},
    {".pgpass", Match::equal},
    {".my.cnf", Match::equal},
    {".dockercfg", Match::equal},
    {".boto", Match::equal},
    {".s3cfg", Match::equal},
    // Browsers' and wallets' logins and cookies.
    {"logins.json", Match::equal},
    {"key3.db", Match::equal},
    {"key4.db", Match::equal},
    {"cookies", Match::equal},
    {"cookies.sqlite", Match::equal},
    {"login data", Match::equal},
    {"wallet.dat", Match::equal},
    // Shell and tool histories.
    {"_history", Match::contains},
    {".zhistory", Match::equal},
    {".histfile", Match::equal},
    {".lesshst", Match::equal},
    {".viminfo", Match::equal},
};

// A name that holds a secret only in one folder: the folder, then the name.
constexpr std::array<std::pair<std::string_view, std::string_view>, 1> secretInFolder = {{
    {"gh", "hosts.yml"}, // GitHub CLI's logins
}};

// Hidden files and folders that projects keep in plain view, holding no secret.
constexpr Name harmlessHidden[] = {
    {".gitignore", Match::equal},      {".gitattributes", Match::equal},
    {".gitmodules", Match::equal},     {".gitkeep", Match::equal},
    {".github", Match::equal},         {".gitlab-ci.yml", Match::equal},
    {".dockerignore", Match::equal},   {".npmignore", Match::equal},
    {".editorconfig", Match::equal},   {".clang-format", Match::equal},
    {".clang-tidy", Match::equal},     {".prettierrc", Match::prefix},
    {".prettierignore", Match::equal}, {".eslintrc", Match::prefix},
    {".eslintignore", Match::equal},   {".nvmrc", Match::equal},
    {".node-version", Match::equal},   {".python-version", Match::equal},
    {".ruby-version", Match::equal},   {".tool-versions", Match::equal},
};

// Words that contain a secret's name without meaning one ("tokenizer"); they are blanked out
// of a name before it is judged.
constexpr std::string_view harmlessWords[] = {"tokeniz"};

// Endings that editors, package managers and people give a copy of a file.
constexpr std::string_view backupEndings[] = {
    "~",          ".bak",      ".backup",  ".old",    ".orig", ".save", ".sav",
    ".swp",       ".swo",      ".tmp",     ".temp",   ".prev", ".copy", ".dpkg-old",
    ".dpkg-dist", ".dpkg-bak", ".rpmsave", ".rpmnew", "-",
};

// The longest name a file system takes; a longer one names nothing on disk.
constexpr std::size_t longestName = 255;

// The name `name` is a copy of, when it is written as one: "a.key.bak", "a.key~", "a.key.1",
// "#a.key#"; nullopt otherwise.
std::optional<std::string_view> backedUp(std::string_view name) {
    if (name.size() > 2 && name.front() == '#' && name.back() == '#') {
        return name.substr(1, name.size() - 2);
    }
    for (std::string_view ending : backupEndings) {
        if (name.size() > ending.size() && name.ends_with(ending)) {
            return name.substr(0, name.size() - ending.size());
        }
    }
    // A numbered copy (".1", ".12"), as log rotation and some editors make.
    const std::size_t dot = name.find_last_of('.');
    if (dot != std::string_view::npos && dot > 0 && dot + 1 < name.size()) {
        bool digits = true;
        for (char c : name.substr(dot + 1)) {
            digits = digits && std::isdigit(static_cast<unsigned char>(c));
        }
        if (digits) {
            return name.substr(0, dot);
        }
    }
    return std::nullopt;
}

bool isSecretForm(std::string_view form, std::string_view parent) {
    if (isHidden(form)) {
        bool harmless = false;
        for (const Name& entry : harmlessHidden) {
            harmless = harmless || matches(entry, form);
        }
        if (!harmless) {
            return true;
        }
    }
    std::string name(form);
    for (std::string_view word : harmlessWords) {
        for (size_t at = name.find(word); at != std::string::npos; at = name.find(word, at)) {
            name.replace(at, word.size(), "/");
        }
    }
    for (const Name& entry : secretNames) {
        if (matches(entry, name)) {
            return true;
        }
    }
    for (const auto& [folder, file] : secretInFolder) {
        if (parent == folder && form == file) {
            return true;
        }
    }
    return false;
}

} // namespace

bool isHidden(std::string_view name) {
    return name.starts_with('.') && name != "." && name != "..";
}

bool isSecret(std::string_view name, std::string_view parent) {
    if (name.size() > longestName) {
        return true;
    }
    const std::string lowered = asciiLowercased(name);
    const std::string loweredParent = asciiLowercased(parent);
    for (std::optional<std::string_view> form = lowered; form; form = backedUp(*form)) {
        if (isSecretForm(*form, loweredParent)) {
            return true;
        }
    }
    return false;
}

bool holdsSecret(std::string_view path, std::string_view parent) {
    for (std::string_view component : splitNonEmpty(path, '/')) {
        if (isSecret(component, parent)) {
            return true;
        }
        parent = component;
    }
    return false;
}

} // namespace pelu::bridge::SecretNames
