#include "Core/Files/ConfinedPath.h"

#include <filesystem>

namespace fs = std::filesystem;

namespace Solvarin {

namespace {

// Absolute, with the links of its existing part resolved; lexical on failure.
fs::path resolved(const fs::path& path)
{
    std::error_code ec;
    const fs::path absolute = fs::absolute(path, ec);
    if (ec)
        return path.lexically_normal();
    const fs::path canonical = fs::weakly_canonical(absolute, ec);
    return ec ? absolute.lexically_normal() : canonical;
}

} // namespace

std::string ResolveInsideFolder(const std::string& root, const std::string& name)
{
    try {
        if (root.empty() || name.empty() || fs::path(name).has_root_directory())
            return {};
        const fs::path joined = (fs::path(root) / name).lexically_normal();
        // Judged where the file system leads, so that a link out is refused too.
        const fs::path relative = resolved(joined).lexically_relative(resolved(root));
        if (relative.empty() || *relative.begin() == ".." || relative == ".")
            return {};
        return joined.string();
    } catch (...) {
        return {};
    }
}

} // namespace Solvarin
