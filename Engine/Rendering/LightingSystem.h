#pragma once

#include <cstdint>
#include <vector>

namespace Solvarin {

/// One square tile of the shadow atlas, in texels.
struct ShadowAtlasTile {
    bool valid = false;
    uint32_t x = 0;
    uint32_t y = 0;
    uint32_t size = 0;
    uint32_t layer = 0;
};

/// Shelf-packed square shadow atlas of one frame.
struct ShadowAtlas {
    ShadowAtlas() = default;
    ShadowAtlas(uint32_t atlasSize, uint32_t atlasLayers)
        : size(atlasSize)
        , layers(atlasLayers)
    {
    }
    /// Cursor (0, 0), row height 0, tiles emptied (storage kept).
    void reset()
    {
        cursorX = cursorY = rowHeight = 0;
        tiles.clear();
    }

    /// Edge of the square atlas in texels.
    uint32_t size = 4096;
    /// Array layers of the atlas texture; stored, not used by the allocator.
    uint32_t layers = 1;
    uint32_t cursorX = 0;
    uint32_t cursorY = 0;
    uint32_t rowHeight = 0;
    /// Tiles placed this frame, in placement order.
    std::vector<ShadowAtlasTile> tiles;
};

/// The renderer's light gathering and shadow allocation. Owned by the renderer, created with it and kept
/// across its `shutdown`. Engine thread only.
class LightingSystem {
public:
    /// Stores size and layers, resets the cursor and releases the tile list's storage.
    void configureShadowAtlas(uint32_t size, uint32_t layers);
    const ShadowAtlas& shadowAtlas() const { return m_shadowAtlas; }

private:
    ShadowAtlas m_shadowAtlas {4096, 1};
};

} // namespace Solvarin
