#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace Solvarin {

namespace Math {
struct Matrix4x4;
struct Vector3;
} // namespace Math

/// The wounds a skinned renderer carries: a count and 512 bytes that the main pass copies into the material
/// block as stored (their layout belongs to the shaders and the module that writes them).
struct SkinWoundSet {
    static constexpr size_t kBytes = 512;
    static constexpr uint32_t kCapacity = 8;

    /// One 64-byte mark: the first three rows of the affine map from mesh vertex space into the mark's box
    /// (x, y across the direction in radius units, z along it in depth units), then its times and look.
    struct Wound {
        float row0[4];
        float row1[4];
        float row2[4];
        float createdAt;
        float intensity;
        float parameter;
        float refreshedAt;
    };
    static_assert(sizeof(Wound) * kCapacity == kBytes);

    std::array<uint8_t, kBytes> bytes {};
    uint32_t count = 0;

    Wound wound(uint32_t index) const;
    void setWound(uint32_t index, const Wound& wound);
    /// Reinforces the first wound in use whose box holds the mesh-space point `local` near its centre
    /// (widened 15 % while below 0.95 intensity); else writes a new wound into the next free slot or over
    /// the oldest one.
    void add(const Math::Matrix4x4& transform, const Math::Vector3& local, float time, float intensity,
        float parameter);
};

} // namespace Solvarin
