/*
 * Keeps up to eight wounds as raw bytes and moves them in and out by copying whole records. Adding
 * a hit first searches the used slots for a wound that already covers the point and strengthens it
 * in place; failing that, it fills the next free slot or, when all are taken, overwrites one.
 * Slots are filled from 0 upward, and `count` tells how many the search may read.
 */
#include "Rendering/Meshes/SkinWoundSet.h"

#include "Core/Math/Matrix4x4.h"
#include "Core/Math/Vector3.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Solvarin {

namespace {

float apply(const float (&row)[4], const Math::Vector3& p)
{
    return row[0] * p.x + row[1] * p.y + row[2] * p.z + row[3];
}

} // namespace

SkinWoundSet::Wound SkinWoundSet::wound(uint32_t index) const
{
    // An index past the last slot yields this zeroed wound, and `setWound` ignores such an index.
    Wound out {};
    if (index < kCapacity)
        std::memcpy(&out, bytes.data() + index * sizeof(Wound), sizeof(Wound));
    return out;
}

void SkinWoundSet::setWound(uint32_t index, const Wound& wound)
{
    if (index < kCapacity)
        std::memcpy(bytes.data() + index * sizeof(Wound), &wound, sizeof(Wound));
}

void SkinWoundSet::add(const Math::Matrix4x4& transform, const Math::Vector3& local, float time,
    float intensity, float parameter)
{
    const uint32_t used = std::min(count, kCapacity);
    for (uint32_t i = 0; i < used; ++i) {
        Wound w = wound(i);
        const float x = apply(w.row0, local), y = apply(w.row1, local), z = apply(w.row2, local);
        // The hit must lie within a tenth of the radius from the box's axis: x = 0.06, y = 0.07
        // gives 0.0085 and matches, x = y = 0.08 gives 0.0128 and does not.
        if (x * x + y * y < 0.01f && std::fabs(z) < 0.25f) {
            if (w.intensity < 0.95f) {
                // Rows scaled by 1 / 1.15: the box, and so the mark, grows 15 % across the direction.
                for (int c = 0; c < 4; ++c) {
                    w.row0[c] *= 0.86956525f;
                    w.row1[c] *= 0.86956525f;
                }
            }
            w.refreshedAt = time;
            // Runs after the widening test, so a wound at 0.9 grows once more, then stops at 1.0
            // and keeps its size.
            w.intensity = std::min(w.intensity + 0.16f, 1.0f);
            setWound(i, w);
            return;
        }
    }
    uint32_t slot = used;
    if (used < kCapacity) {
        count = used + 1;
    } else {
        // Age goes by `createdAt`, which reinforcing leaves alone; on equal times the lowest slot
        // is replaced.
        slot = 0;
        for (uint32_t i = 1; i < kCapacity; ++i) {
            if (wound(i).createdAt < wound(slot).createdAt)
                slot = i;
        }
    }
    Wound w {};
    for (int c = 0; c < 4; ++c) {
        w.row0[c] = transform(0, c);
        w.row1[c] = transform(1, c);
        w.row2[c] = transform(2, c);
    }
    w.createdAt = time;
    w.intensity = std::clamp(intensity, 0.0f, 1.0f);
    w.parameter = parameter;
    w.refreshedAt = time;
    setWound(slot, w);
}

} // namespace Solvarin
