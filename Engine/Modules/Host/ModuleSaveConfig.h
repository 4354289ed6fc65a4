#pragma once

#include <memory>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace Solvarin {

/// Where one project's module saves live: read by the project load, used by "Solvarin.Saves".
struct ModuleSaveConfig {
    std::string identity;
    /// Weakly canonical project root.
    std::string projectRoot;
    /// Weakly canonical save root joined with the identity.
    std::string saveDirectory;

    /// The save configuration of the project at `projectRoot`, from its "saveIdentity" (else
    /// "bundleIdentifier"); null without a project file, a JSON object or a valid bundle identity.
    /// Throws for an oversized or unreadable project file and for an invalid "saveIdentity".
    static std::shared_ptr<const ModuleSaveConfig> prepare(const std::string& projectRoot);

    /// `prepare` from `project`, the project file's document as already read; null for no JSON object.
    /// Throws for an invalid "saveIdentity".
    static std::shared_ptr<const ModuleSaveConfig> fromDocument(
        const std::string& projectRoot, const nlohmann::json& project);
};

} // namespace Solvarin
