#pragma once

#include <filesystem>
#include <optional>

namespace Solvarin {

/// Where the editor's tools keep their state (run archives among it): the repository root in a checkout,
/// the user's "SolvarinEngine" data folder when the editor runs with bundled tools.
std::filesystem::path toolStateRootURL(
    const std::filesystem::path& repositoryRoot, const std::optional<std::filesystem::path>& bundledTools);

} // namespace Solvarin
