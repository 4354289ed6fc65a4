/*
 * Picks the tool state folder from the presence of bundledTools (its path is not read) and the XDG
 * data folder rules.
 */
#include "UI/State/ToolStateRoot.h"

#include <cstdlib>

namespace Solvarin {

std::filesystem::path toolStateRootURL(
    const std::filesystem::path& repositoryRoot, const std::optional<std::filesystem::path>& bundledTools)
{
    if (!bundledTools)
        return repositoryRoot;
    // An empty XDG_DATA_HOME counts as unset; with HOME unset too, the result is
    // /tmp/.local/share/SolvarinEngine.
    const char* xdg = std::getenv("XDG_DATA_HOME");
    const char* home = std::getenv("HOME");
    const std::filesystem::path data
        = xdg && *xdg ? std::filesystem::path(xdg) : std::filesystem::path(home ? home : "/tmp") / ".local" / "share";
    return data / "SolvarinEngine";
}

} // namespace Solvarin
