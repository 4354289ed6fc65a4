#pragma once

#include <string>

namespace Solvarin {

/// The file that `name`, relative as a project or document writes it, names
/// under the folder `root`: lexically normal, or empty when `name` is empty
/// or absolute, or leads out of `root` by ".." or, with links resolved,
/// through a link. Any thread; never throws.
std::string ResolveInsideFolder(const std::string& root, const std::string& name);

} // namespace Solvarin
