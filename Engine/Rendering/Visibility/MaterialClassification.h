#pragma once

#include <string>

namespace Solvarin {

class Material;

/// True when `token` occurs in `text` as a contiguous run, comparing bytes after the C library's `tolower`.
/// False for an empty or null token and for a token longer than the text.
bool ContainsIgnoreCase(const std::string& text, const std::string& token);
/// The same test with the token as a character array.
bool ContainsIgnoreCase(const std::string& text, const char* token);

/// The material belongs to the sorted transparent passes rather than the opaque ones. Besides the render
/// mode it looks at transmission, albedo alpha and, for Transparent materials without other signs, the name.
/// False for null.
bool ShouldRenderMaterialTransparent(const Material* material);
/// The name says glass, window, windshield, windscreen, transparent, translucent, lens or visor. False for
/// null.
bool IsLikelyTrueTransparentMaterial(const Material* material);
/// The material needs alpha-tested coverage in depth-only passes: Cutout, or Transparent with an opacity
/// texture, or Transparent with an albedo texture and a plant or atlas name. False for null.
bool IsCutoutMaterial(const Material* material);
/// The material is vegetation: wind, billboard or LOD fade on, or Cutout with a plant name. False for null.
bool IsFoliageMaterial(const Material* material);
/// The material has a height texture and a height scale above 1e-4: its surface is parallax-mapped.
bool HasParallax(const Material& material);

} // namespace Solvarin
