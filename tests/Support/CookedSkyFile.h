#pragma once

// The smallest cooked environment map the renderer loads.

#include "Support/TempFolder.h"

#include <cstdint>
#include <string>

/// Writes a `.senv` file of three one-texel cubes (all texels zero) to `path`.
inline void writeOneTexelCookedSky(const std::string& path)
{
    std::string bytes = "SENV";
    for (uint32_t word : {3u, 1u, 1u, 1u, 1u, 1u, 1u})
        bytes.append(reinterpret_cast<const char*>(&word), 4);
    bytes.append(3 * 6 * 8, '\0');
    writeFile(path, bytes);
}
