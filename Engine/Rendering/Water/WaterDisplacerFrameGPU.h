#pragma once

// The record the module water displacers hand the renderer's wake and water surfaces each frame.
namespace Solvarin {

/// The frame's module water displacers (736 bytes): the count, the wake grid, four 176-byte entries.
struct WaterDisplacerFrameGPU {
    float count = 0.0f;
    float reserved4[3] {};
    /// Wake grid origin x, origin z, extent x, extent z.
    float wake[4] {};
    /// Each entry starts with a 4 x 4 matrix (columns); an entry without a displacer is zero but for an
    /// identity matrix there.
    float entries[4][44] {};

    /// A record without displacers.
    static WaterDisplacerFrameGPU inert()
    {
        WaterDisplacerFrameGPU record;
        for (auto& entry : record.entries)
            entry[0] = entry[5] = entry[10] = entry[15] = 1.0f;
        return record;
    }
};
static_assert(sizeof(WaterDisplacerFrameGPU) == 736, "displacer record layout");

} // namespace Solvarin
