#pragma once

#include "Assets/AssetImportSettings.h"

#include <string>

namespace Solvarin {

/// One registered asset; copied in and out of the `AssetDatabase`. Every record
/// carries all three settings records, whatever its type.
struct AssetRecord {
    /// Opaque GUID text (16 lower-case hex digits when the registry made it).
    std::string guid;
    /// Path relative to the registry's root.
    std::string path;
    /// "model", "texture", "hdri", "audio", "material", "volume", or what a
    /// caller passed explicitly.
    std::string type;
    ModelImportSettings model;
    TextureImportSettings texture;
    HdriImportSettings hdri;
};

} // namespace Solvarin
