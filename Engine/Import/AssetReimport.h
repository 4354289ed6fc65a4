#pragma once

#include <memory>
#include <string>

namespace Solvarin {

class Material;
class Texture2D;

/// Puts `texture` into every texture slot of `material` whose texture was
/// loaded from exactly `path` (byte comparison), visiting the nineteen slots
/// in their document order; the "terrainControl" slot takes
/// `terrainControlTexture` instead when one is given. Setting the emissive
/// slot marks the cached emission colour stale. False, changing nothing, for a
/// null material, an empty path or a null texture, and when no slot matched.
bool ReplaceMaterialTexture(Material* material, const std::string& path, const std::shared_ptr<Texture2D>& texture,
    const std::shared_ptr<Texture2D>& terrainControlTexture);

} // namespace Solvarin
