/*
 * Turns a project's manifest into the folder its saves go to, creating nothing on disk. The
 * manifest is read under a size limit and parsed, then an identity is picked from it and checked,
 * and last the identity is joined to a save root taken from the engine switch, the environment or
 * the temporary folder. A caller that already holds the parsed document enters at the second step.
 */
#include "Modules/Host/ModuleSaveConfig.h"

#include "Assets/Project.h"
#include "Core/Json/JsonDocument.h"
#include "Core/EnvironmentSwitches.h"
#include "Core/Files/FileBytes.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <vector>

#include <nlohmann/json.hpp>

namespace Solvarin {
namespace {

namespace fs = std::filesystem;

// The identity becomes one folder name under the save root, so separators and ".." must not pass.
// "org.demo-1" is accepted; "demo" (no dot), "1.demo" and "org.demo." are refused.
bool validIdentity(const std::string& id)
{
    // The empty test comes first because front() and back() need at least one character.
    if (id.empty() || id.size() > 160 || id.front() < 'a' || id.front() > 'z' || id.back() == '.'
        || id.find('.') == std::string::npos || id.find("..") != std::string::npos)
        return false;
    for (const char c : id) {
        const bool allowed
            = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
        if (!allowed)
            return false;
    }
    return true;
}

// The first of these set and not empty wins; the temporary folder is the last resort.
fs::path saveRoot()
{
    const auto env = [](const char* name) -> const char* {
        const char* value = std::getenv(name);
        return value && *value ? value : nullptr;
    };
    const auto root = EnvironmentSwitches::get(&EnvironmentSwitches::saveRoot);
    if (root && !root->empty())
        return *root;
    if (const char* data = env("XDG_DATA_HOME"))
        return fs::path(data) / "Solvarin/Saves";
    if (const char* home = env("HOME"))
        return fs::path(home) / ".local/share/Solvarin/Saves";
    return fs::temp_directory_path() / "Solvarin/Saves";
}

} // namespace

std::shared_ptr<const ModuleSaveConfig> ModuleSaveConfig::prepare(const std::string& projectRoot)
{
    const fs::path file = fs::path(projectRoot) / "Project.sproj";
    std::error_code ec;
    // With the error code overload, a failed status query counts as no file instead of throwing.
    if (!fs::is_regular_file(file, ec))
        return nullptr;
    std::vector<uint8_t> bytes;
    // The project reader holds the file to the same limit first: this is met only by a file that grew since.
    if (ReadDiskFileBytes(file.string(), bytes, Project::kMaxFileBytes) == FileReadStatus::TooLarge)
        throw std::runtime_error("Project manifest exceeds save identity limit: " + file.string()
            + " is above the limit of " + std::to_string(Project::kMaxFileBytes) + " bytes");
    // A manifest that could not be read leaves no bytes, which the parser refuses.
    return fromDocument(projectRoot, JsonDocument::parseOrThrow(bytes));
}

std::shared_ptr<const ModuleSaveConfig> ModuleSaveConfig::fromDocument(
    const std::string& projectRoot, const nlohmann::json& project)
{
    if (!project.is_object())
        return nullptr;
    // A present "saveIdentity" is final: if invalid, it throws even when "bundleIdentifier" would
    // pass. A non-string value under the chosen key throws from get.
    const bool fromSaveIdentity = project.contains("saveIdentity");
    std::string identity;
    if (fromSaveIdentity)
        identity = project.at("saveIdentity").get<std::string>();
    else if (project.contains("bundleIdentifier"))
        identity = project.at("bundleIdentifier").get<std::string>();
    if (!validIdentity(identity)) {
        if (fromSaveIdentity)
            throw std::runtime_error("Save identity must be a lowercase namespaced project ID");
        return nullptr;
    }
    auto config = std::make_shared<ModuleSaveConfig>();
    config->identity = identity;
    // The weakly canonical form also accepts paths whose last parts do not exist yet, as before a
    // first save.
    config->projectRoot = fs::weakly_canonical(projectRoot).string();
    config->saveDirectory = (fs::weakly_canonical(saveRoot()) / identity).string();
    return config;
}

} // namespace Solvarin
